#pragma once

#include <juce_graphics/juce_graphics.h>

// Parameter IDs and palette shared by the engine, the look-and-feel and the editor.

inline const juce::String kRoleId      { "role" };
inline const juce::String kPairId      { "pair" };
inline const juce::String kListenId    { "listen" };
inline const juce::String kModeId      { "mode" };
inline const juce::String kWindowId    { "window" };
inline const juce::String kFreezeId    { "freeze" };
inline const juce::String kTrimId      { "trim" };
inline const juce::String kDelayAutoId { "delayAuto" };
inline const juce::String kDelayMsId   { "delayMs" };

inline const juce::Colour kBg        { 0xff0c1112 };  // background
inline const juce::Colour kPanel     { 0xff131a1b };  // panels
inline const juce::Colour kControl   { 0xff1f2a2b };  // controls, tracks, grid
inline const juce::Colour kTurquoise { 0xff3cc8b4 };  // AFTER and good states
inline const juce::Colour kSand      { 0xffd9c9a3 };  // BEFORE
inline const juce::Colour kText      { 0xffe9e4d8 };  // text and values
inline const juce::Colour kDim       { 0xff82908f };  // labels and unselected texts
inline const juce::Colour kRed       { 0xffff6a4d };  // warnings and problem states

// The rate a processor assumes before its first preparation, and for any rate
// the host gives that is not a finite number above zero.
inline constexpr double kDefaultSampleRate = 48000.0;
