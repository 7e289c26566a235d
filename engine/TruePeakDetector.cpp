#include "TruePeakDetector.h"

void TruePeakDetector::prepare (double) noexcept {}
void TruePeakDetector::reset() noexcept {}
double TruePeakDetector::process (double) noexcept { return 0.0; }
