#pragma once

// One point of the 60 s history: both sides' short-term loudness and the
// compensation applied at that moment (trim included).
struct HistoryPoint
{
    float shortTermBefore = 0.0f;
    float shortTermAfter  = 0.0f;
    float monitorDb       = 0.0f;
};
