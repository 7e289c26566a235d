#pragma once

// How an AFTER instance can use its BEFORE's audio. Stored as an int in an atomic.
enum LinkState : int
{
    linked             = 0,
    noPair             = 1,
    noSignalFromBefore = 2,
    duplicatePair      = 3,
    sampleRateMismatch = 4
};
