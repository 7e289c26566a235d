#include "LoudnessMeter.h"

void LoudnessMeter::prepare (double) noexcept {}
void LoudnessMeter::reset() noexcept {}
void LoudnessMeter::process (double, double) noexcept {}
