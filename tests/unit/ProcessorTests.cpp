#include "RuvoAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Processor, BasicIdentity)
{
    RuvoAudioProcessor p;
    EXPECT_EQ (p.getName(), "Ruvo");
}
