/*
 * Gives the tip-only transparent component its out-of-line default destructor.
 */
#include "TipZone.h"

TipZone::~TipZone() = default;
