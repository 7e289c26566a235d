#include "KWeighting.h"

KWeighting KWeighting::design (double) noexcept
{
    return {};
}
