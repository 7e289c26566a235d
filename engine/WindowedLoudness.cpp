#include "WindowedLoudness.h"

void WindowedLoudness::prepare (double) noexcept {}
void WindowedLoudness::reset() noexcept {}
bool WindowedLoudness::process (float, float) noexcept { return false; }
double WindowedLoudness::gateEnergy() const noexcept { return 0.0; }
double WindowedLoudness::gatedLoudness (const WindowedLoudness*, const WindowedLoudness*, double) const noexcept { return -100.0; }
double WindowedLoudness::lastBlockEnergy() const noexcept { return 0.0; }
