// RuvoHost: a headless demonstration host.
//
// Loads the built Ruvo.vst3 twice through JUCE's VST3 hosting, as a real host
// does, and runs a signal through BEFORE -> chain -> AFTER in one process. The
// chain is a gain, a delay and an optional polarity inversion. Loudness is
// measured here with libebur128, independently of the plug-in's own meters.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <ebur128.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{

// Settings read from the command line; a field keeps its default when its option is absent, and
// parseOptions checks the ranges only after all options are read.
struct Options
{
    // A path fixed at build time through the RUVO_VST3_BUNDLE definition.
    juce::String bundle { RUVO_VST3_BUNDLE };
    // Left empty, run generates a programme instead of reading a file; run tests it against a
    // default juce::File.
    juce::File input;
    // Left empty, nothing is written.
    juce::File output;
    double rate = 48000.0;
    int block = 512;
    double seconds = 30.0;
    double gainDb = -6.0;
    // In samples, limited to ten seconds of the final rate.
    int delay = 480;
    bool invert = false;
    // Passed to both instances as (pair - 1) / 7.
    int pair = 1;
    double speed = 4.0;     // audio seconds per wall-clock second
    // Set only by --manual-delay-ms; run then switches the AFTER instance's automatic delay off.
    bool manualDelay = false;
    double manualDelayMs = 0.0;
    bool help = false;
};

void printUsage()
{
    std::puts (
        "usage: RuvoHost [options]\n"
        "  --bundle PATH      the Ruvo.vst3 bundle to load (default: the one built with this tool)\n"
        "  --input FILE.wav   signal to run (default: a generated programme)\n"
        "  --seconds S        length of the generated programme (default 30)\n"
        "  --rate HZ          sample rate of the generated programme (default 48000)\n"
        "  --block N          host block size (default 512)\n"
        "  --gain-db DB       chain gain, -60..60 (default -6)\n"
        "  --delay N          chain delay in samples (default 480)\n"
        "  --invert           chain inverts the polarity\n"
        "  --pair N           pair number 1..8 (default 1)\n"
        "  --speed X          run X times faster than real time (default 4; the delay\n"
        "                     estimator works on wall-clock time, every 2 s)\n"
        "  --manual-delay-ms MS  use a manual delay (0..1000) instead of the automatic one\n"
        "  --output FILE.wav  write the AFTER output\n");
}

/** The whole text as a finite number, or nothing: "abc", "12x", "" and "inf" are refused. */
std::optional<double> readNumber (const juce::String& text)
{
    // The end pointer must reach the end of the trimmed text, so trailing characters are refused,
    // e.g. "12x" stops at 'x'. errno is cleared first because strtod sets it only on failure, and
    // isfinite refuses "inf" and "nan".
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (s.c_str(), &end);

    if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE || ! std::isfinite (v))
        return std::nullopt;

    return v;
}

/** The whole text as a decimal integer that fits an int, or nothing. */
std::optional<int> readInteger (const juce::String& text)
{
    // strtol returns a long, which may be wider than int, so the range is checked again. Example:
    // where long has 64 bits, "3000000000" reads as a long but exceeds INT_MAX and is refused.
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol (s.c_str(), &end, 10);

    if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return std::nullopt;

    return (int) v;
}

// Reads the arguments left to right, and a repeated option keeps its last value. It stops at the
// first error, leaving a message in error. --help does not stop the loop, so a bad argument after
// it is still reported.
bool parseOptions (const juce::StringArray& args, Options& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Advances the loop index past the value it takes, so the value is never read as an
        // option.
        const auto next = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size()) { error = "missing value after " + a; return false; }
            out = args[++i];
            return true;
        };

        // Every numeric option refuses a value it cannot read whole, rather than
        // running with 0 in its place.
        const auto number = [&] (double& out) -> bool
        {
            juce::String v;
            if (! next (v)) return false;
            const auto read = readNumber (v);
            if (! read) { error = a + " needs a number, not \"" + v + "\""; return false; }
            out = *read;
            return true;
        };

        const auto integer = [&] (int& out) -> bool
        {
            juce::String v;
            if (! next (v)) return false;
            const auto read = readInteger (v);
            if (! read) { error = a + " needs a whole number, not \"" + v + "\""; return false; }
            out = *read;
            return true;
        };

        juce::String v;

        if (a == "--help" || a == "-h")           o.help = true;
        else if (a == "--invert")                 o.invert = true;
        else if (a == "--bundle")                 { if (! next (v)) return false; o.bundle = v; }
        else if (a == "--input")                  { if (! next (v)) return false; o.input = juce::File::getCurrentWorkingDirectory().getChildFile (v); }
        else if (a == "--output")                 { if (! next (v)) return false; o.output = juce::File::getCurrentWorkingDirectory().getChildFile (v); }
        else if (a == "--rate")                   { if (! number (o.rate)) return false; }
        else if (a == "--block")                  { if (! integer (o.block)) return false; }
        else if (a == "--seconds")                { if (! number (o.seconds)) return false; }
        else if (a == "--gain-db")                { if (! number (o.gainDb)) return false; }
        else if (a == "--delay")                  { if (! integer (o.delay)) return false; }
        else if (a == "--pair")                   { if (! integer (o.pair)) return false; }
        else if (a == "--speed")                  { if (! number (o.speed)) return false; }
        else if (a == "--manual-delay-ms")        { if (! number (o.manualDelayMs)) return false; o.manualDelay = true; }
        else { error = "unknown option " + a; return false; }
    }

    // The checks run after the loop, so the --delay limit uses the final --rate whatever the order
    // of the options. Example: at 48000 Hz a delay may reach 480000 samples; at the 384000 Hz
    // ceiling, 10 * rate is 3840000 and fits an int.
    if (! (o.rate >= 8000.0 && o.rate <= 384000.0))  { error = "--rate must lie in 8000..384000"; return false; }
    if (o.block < 1 || o.block > 65536)               { error = "--block must lie in 1..65536"; return false; }
    if (! (o.seconds >= 2.0 && o.seconds <= 3600.0))  { error = "--seconds must lie in 2..3600"; return false; }
    if (! (o.gainDb >= -60.0 && o.gainDb <= 60.0))    { error = "--gain-db must lie in -60..60"; return false; }
    if (o.delay < 0 || o.delay > 10 * (int) o.rate)   { error = "--delay must lie in 0..10 s"; return false; }
    if (o.pair < 1 || o.pair > 8)                     { error = "--pair must lie in 1..8"; return false; }
    // The speed divides the pacing time in run, so zero and negative values are refused.
    if (! (o.speed > 0.0))                            { error = "--speed must be above 0"; return false; }
    // The millisecond range is checked only when the option was given.
    if (o.manualDelay && ! (o.manualDelayMs >= 0.0 && o.manualDelayMs <= 1000.0))
        { error = "--manual-delay-ms must lie in 0..1000"; return false; }
    return true;
}

//==============================================================================
/** A programme with some life in it: filtered noise with a slow envelope, a few
    tones and short pauses, so that loudness moves and correlation has structure. */
juce::AudioBuffer<float> makeProgramme (double rate, double seconds)
{
    // Example: 48000 Hz for 30 s gives 1440000 samples. The fixed seed makes every run produce the
    // same programme.
    const int n = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (1770);

    // Per channel, the state of a one-pole low-pass and of a smoothed band built from the noise
    // minus that low-pass.
    float lp[2] {}, bp[2] {};

    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // Each 4 s bar follows a 0.3 Hz sine envelope between 0 and 1 for its first 3.6 s, then
        // drops to 0.05 for 0.4 s, giving the pauses.
        const double bar = std::fmod (t, 4.0);
        const double env = bar < 3.6 ? 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.3 * t) : 0.05;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            lp[ch] += 0.05f * (white - lp[ch]);
            bp[ch] = 0.7f * bp[ch] + 0.3f * (white - lp[ch]);

            // 220 Hz on the left, 330 Hz on the right, and 1375 Hz on both.
            const double tone = 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t)
                              + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t);

            b.setSample (ch, i, (float) (env * (0.6 * lp[ch] * 4.0 + 0.25 * bp[ch] + tone) * 0.5));
        }
    }

    return b;
}

// Fills out and rate only once every check has passed, so on failure the caller's values are
// untouched and error holds the reason.
bool readWav (const juce::File& file, juce::AudioBuffer<float>& out, double& rate, juce::String& error)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
    {
        error = file.isDirectory() ? path + " is a folder, not a WAV file" : "no such file: " + path;
        return false;
    }

    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        error = "cannot open " + path;
        return false;
    }

    juce::WavAudioFormat wav;
    // The stream is handed to the reader; with true the format deletes it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->numChannels < 1)
    {
        error = "cannot read " + path + " as WAV";
        return false;
    }

    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
    {
        error = "the WAV file's sample rate " + juce::String (reader->sampleRate) + " Hz lies outside 8000..384000";
        return false;
    }

    // The limits match --rate and --seconds and keep the length within an int: 384000 Hz for 3600
    // s is 1382400000 samples, below INT_MAX.
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > (juce::int64) reader->sampleRate * 3600)
    {
        error = "the WAV file is empty or longer than one hour";
        return false;
    }

    const int n = (int) reader->lengthInSamples;
    out.setSize (2, n);
    reader->read (&out, 0, n, 0, true, true);   // a mono file fills both channels
    rate = reader->sampleRate;
    return true;
}

//==============================================================================
/** A BS.1770 meter from libebur128, used to report what the demonstration hears. */
class Meter
{
public:
    // Two channels at the rate truncated to whole hertz; mode selects which measurements
    // libebur128 keeps. The destructor frees the state only when it is not null.
    Meter (double rate, int mode) : state (ebur128_init (2, (unsigned long) rate, mode)) {}
    ~Meter() { if (state != nullptr) ebur128_destroy (&state); }

    // libebur128 takes interleaved frames, so the first two channels are interleaved into a vector
    // reused from call to call; count is in frames.
    void add (const juce::AudioBuffer<float>& b, int start, int count)
    {
        interleaved.resize ((size_t) count * 2);
        for (int i = 0; i < count; ++i)
        {
            interleaved[(size_t) i * 2]     = b.getSample (0, start + i);
            interleaved[(size_t) i * 2 + 1] = b.getSample (1, start + i);
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) count);
    }

    // Both start at -HUGE_VAL, which lufs prints as "-inf" if the library leaves the value unset
    // or reports silence.
    double integrated() const { double v = -HUGE_VAL; ebur128_loudness_global (state, &v); return v; }
    double shortTerm() const  { double v = -HUGE_VAL; ebur128_loudness_shortterm (state, &v); return v; }

private:
    ebur128_state* state = nullptr;
    std::vector<float> interleaved;
};

// Any value that is not finite or not above -99 prints as "-inf"; the others print with one
// decimal.
juce::String lufs (double v)
{
    return std::isfinite (v) && v > -99.0 ? juce::String (v, 1) : juce::String ("-inf");
}

/** The difference of two loudness values in LU, or a dash when either is missing. */
juce::String lu (double a, double b)
{
    if (! (std::isfinite (a) && a > -99.0 && std::isfinite (b) && b > -99.0))
        return "-";

    const auto d = a - b;
    // Differences under 0.05 in size print as 0.0 rather than "-0.0", and positive ones get a "+".
    // Example: -20.0 and -23.0 give "+3.0"; -23.02 and -23.0 give "0.0".
    return (d >= 0.05 ? "+" : "") + juce::String (std::abs (d) < 0.05 ? 0.0 : d, 1);
}

//==============================================================================
/** The chain under test: gain, delay and polarity, sample by sample. */
class Chain
{
public:
    // The gain is linear, with its sign flipped when inverting; -6 dB gives about 0.501 (or
    // -0.501). The line holds delaySamples + 1 stereo frames of silence.
    Chain (double gainDb, int delaySamples, bool invert)
        : gain ((float) (juce::Decibels::decibelsToGain (gainDb) * (invert ? -1.0 : 1.0))),
          line ((size_t) delaySamples + 1, { 0.0f, 0.0f }) {}

    // Each frame is written at writeIndex and the frame read back is the slot after it, written
    // delaySamples frames earlier. With delay 0 the line has one slot and returns the frame just
    // written. State persists between calls, so the delay spans blocks.
    void process (juce::AudioBuffer<float>& b, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            line[writeIndex] = { b.getSample (0, i), b.getSample (1, i) };
            const auto readIndex = (writeIndex + 1) % line.size();
            b.setSample (0, i, line[readIndex].first * gain);
            b.setSample (1, i, line[readIndex].second * gain);
            writeIndex = readIndex;
        }
    }

private:
    float gain;
    std::vector<std::pair<float, float>> line;
    size_t writeIndex = 0;
};

// Linear search by name, truncated to 64 characters; the first match is returned, or nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == name)
            return param;

    return nullptr;
}

// The value is normalised to 0..1. A missing parameter only prints a warning, and run ignores the
// result.
bool setParameter (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    if (auto* param = findParameter (p, name))
    {
        param->setValueNotifyingHost (normalised);
        return true;
    }

    std::printf ("warning: the plug-in has no parameter \"%s\"\n", name.toRawUTF8());
    return false;
}

// Runs the message loop for ms milliseconds, so queued messages are handled during waits instead
// of being held up by a sleep.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

int run (const Options& o)
{
    juce::AudioBuffer<float> source;
    double rate = o.rate;

    // The output path is checked before the run so a long run does not fail only at the end: a
    // folder, or a path whose parent folder is missing, is refused.
    if (o.output != juce::File() && (o.output.isDirectory() || ! o.output.getParentDirectory().isDirectory()))
    {
        std::fprintf (stderr, "error: --output: cannot write %s\n", o.output.getFullPathName().toRawUTF8());
        return 1;
    }

    // The rate of an input file replaces --rate, and --seconds does not apply to it.
    if (o.input != juce::File())
    {
        juce::String error;
        if (! readWav (o.input, source, rate, error))
        {
            std::fprintf (stderr, "error: --input: %s\n", error.toRawUTF8());
            return 1;
        }
    }
    else
    {
        source = makeProgramme (rate, o.seconds);
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    // Only the first type found in the bundle is used.
    juce::VST3PluginFormat().findAllTypesForFile (types, o.bundle);

    if (types.isEmpty())
    {
        std::fprintf (stderr, "error: no VST3 plug-in found in %s\n", o.bundle.toRawUTF8());
        return 1;
    }

    const auto& desc = *types.getFirst();
    std::printf ("Loaded %s %s by %s (%s, %s)\n", desc.name.toRawUTF8(), desc.version.toRawUTF8(),
                 desc.manufacturerName.toRawUTF8(), desc.pluginFormatName.toRawUTF8(), desc.category.toRawUTF8());

    juce::String error;
    auto before = formats.createPluginInstance (desc, rate, o.block, error);
    // The second instance is created only if the first was; error holds the message of whichever
    // failed.
    auto after = before != nullptr ? formats.createPluginInstance (desc, rate, o.block, error) : nullptr;

    if (before == nullptr || after == nullptr)
    {
        std::fprintf (stderr, "error: cannot create the plug-in: %s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("Parameters:");
    for (auto* param : after->getParameters())
        std::printf (" %s=%s;", param->getName (64).toRawUTF8(), param->getCurrentValueAsText().toRawUTF8());
    std::printf ("\n");

    // Roles and pair. Parameter values reach the plug-in with its next block;
    // the registration follows on the message thread.
    const float pairValue = (float) (o.pair - 1) / 7.0f;
    setParameter (*before, "Papel", 0.0f);
    setParameter (*before, "Pareja", pairValue);
    setParameter (*after, "Papel", 1.0f);
    setParameter (*after, "Pareja", pairValue);

    if (o.manualDelay)
    {
        setParameter (*after, "Retardo auto", 0.0f);
        // Passes milliseconds divided by 1000 as the normalised value, e.g. 250 ms gives 0.25.
        setParameter (*after, "Retardo manual", (float) (o.manualDelayMs / 1000.0));
    }

    // Both instances run stereo in and stereo out, in real-time mode, at the host's rate and block
    // size.
    for (auto* p : { before.get(), after.get() })
    {
        p->enableAllBuses();
        p->setPlayConfigDetails (2, 2, rate, o.block);
        p->setNonRealtime (false);
        p->prepareToPlay (rate, o.block);
    }

    // One scratch buffer of a full block, reused for every block of the run.
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi;

    // Deliver the parameters, then activate both again: a plug-in without an
    // editor handles its messages (and so a role change's registration) on a
    // thread of its own, at a moment the host cannot see, while a preparation
    // registers a BEFORE at once.
    for (auto* p : { before.get(), after.get() })
    {
        block.clear();
        p->processBlock (block, midi);
    }

    for (auto* p : { before.get(), after.get() })
    {
        p->releaseResources();
        p->prepareToPlay (rate, o.block);
    }
    // Gives the message thread time to handle what the re-preparation queued before any audio
    // runs.
    pump (200);

    std::printf ("Chain: gain %.1f dB, delay %d samples, polarity %s; %.1f s at %.0f Hz, blocks of %d\n",
                 o.gainDb, o.delay, o.invert ? "inverted" : "normal",
                 source.getNumSamples() / rate, rate, o.block);

    Chain chain (o.gainDb, o.delay, o.invert);
    Meter beforeInput (rate, EBUR128_MODE_I | EBUR128_MODE_S);
    Meter chainOutput (rate, EBUR128_MODE_I | EBUR128_MODE_S);
    Meter afterOutput (rate, EBUR128_MODE_I | EBUR128_MODE_S);

    // The same three, from the point where the compensation has had time to
    // settle (the window needs up to 10 s of programme, the smoothing 0.4 s).
    Meter settledBefore (rate, EBUR128_MODE_I | EBUR128_MODE_S);
    Meter settledChain (rate, EBUR128_MODE_I | EBUR128_MODE_S);
    Meter settledAfter (rate, EBUR128_MODE_I | EBUR128_MODE_S);

    // Collects the AFTER output of every block for --output.
    juce::AudioBuffer<float> result (2, source.getNumSamples());

    const int total = source.getNumSamples();
    // The DELTA section is the last 6 s or the last third, whichever is shorter. Example: 30 s at
    // 48000 Hz gives 1440000 samples; 6 s is 288000, so it starts at 1152000 (24 s).
    const int deltaStart = total - (int) std::min (6.0 * rate, total / 3.0);
    // The null is measured from half a second into the DELTA section, skipping the switch itself.
    const int nullStart = deltaStart + (int) (0.5 * rate);
    double deltaEnergy = 0.0, referenceEnergy = 0.0;
    double passThroughError = 0.0;
    bool deltaSet = false;

    // Settling begins at 5 s or halfway to the DELTA section, whichever is earlier; for 30 s that
    // is 5 s, and matching begins at 8 s.
    const int settleStart = (int) std::min (5.0 * rate, deltaStart / 2.0);
    const int matchStart = settleStart + (int) (3.0 * rate);   // a short-term window wholly settled
    double worstMismatch = 0.0;
    int matchReports = 0;
    double deltaChainEnergy = 0.0;

    // The automatic delay comes from the plug-in's estimator, which looks at the
    // latest audio every 2 s of wall-clock time, needs at least 1 s more audio
    // than the delay it finds (at most 1 s), and accepts a delay after two passes
    // that agree. Until then the DELTA null says nothing about the plug-in, so
    // the null waits for it, and is not measured when the estimator cannot have
    // found the delay before the DELTA section.
    using Clock = std::chrono::steady_clock;
    const bool automaticDelay = ! o.manualDelay;
    // Example: 48000 + 480 + 512 = 48992 samples, about 1.02 s of audio processed before the
    // estimator has enough.
    const int estimatorData = (int) rate + o.delay + o.block;
    // True only when the delay lies within the 1 s searched and that much audio comes before the
    // DELTA section.
    const bool estimatorCanFind = o.delay <= (int) rate && deltaStart >= estimatorData;
    const auto estimatorSettle = std::chrono::seconds (5);   // two passes 2 s apart, and room
    // Wall-clock time at which the processed audio first reached estimatorData; empty until then.
    std::optional<Clock::time_point> estimatorDataSince;

    auto startTime = Clock::now();
    int nextReport = (int) rate;

    std::printf ("\n  time   BEFORE in   chain out   AFTER out   (short-term LUFS)   AFTER - BEFORE   gain heard\n");

    for (int pos = 0; pos < total; pos += o.block)
    {
        // Only the last block may be shorter than o.block.
        const int n = std::min (o.block, total - pos);

        // Blocks are processed whole, so the switch happens at the first block boundary at or
        // after deltaStart, and only once.
        if (! deltaSet && pos >= deltaStart)
        {
            // The wait happens only with the automatic delay, when it can be found and its data
            // time is known; it lasts until 5 s after that time.
            if (automaticDelay && estimatorCanFind && estimatorDataSince)
            {
                const auto ready = *estimatorDataSince + estimatorSettle;

                if (const auto waitStart = Clock::now(); waitStart < ready)
                {
                    std::printf ("\nWaiting %.1f s for the plug-in's delay estimator before the DELTA null\n",
                                 std::chrono::duration<double> (ready - waitStart).count());

                    while (Clock::now() < ready)
                        pump (5);

                    startTime += Clock::now() - waitStart;   // the pace resumes where it stopped
                }
            }

            setParameter (*after, "Escuchar", 1.0f);   // "DELTA"
            deltaSet = true;
        }

        // Wraps the scratch buffer's memory with n samples, so a short last block needs no
        // allocation.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, source, ch, pos, n);

        // Metered before BEFORE processes it, so the reading is of the source itself.
        beforeInput.add (view, 0, n);
        before->processBlock (view, midi);

        // Records the largest absolute difference between BEFORE's output and the source, reported
        // at the end.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                passThroughError = std::max (passThroughError, (double) std::abs (view.getSample (ch, i) - source.getSample (ch, pos + i)));

        chain.process (view, n);
        chainOutput.add (view, 0, n);

        // Chain-output energy over the null section, the second reference for the DELTA depth.
        if (pos >= nullStart)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    deltaChainEnergy += (double) view.getSample (ch, i) * view.getSample (ch, i);

        // The settled BEFORE meter reads the source directly.
        if (pos >= settleStart && pos < deltaStart)
        {
            settledBefore.add (source, pos, n);
            settledChain.add (view, 0, n);
        }

        // AFTER processes the chain output in place, so from here view holds AFTER's output.
        after->processBlock (view, midi);

        // AFTER's output is metered only before the DELTA section; from nullStart its energy is
        // summed against the source, and between the two it is not measured.
        if (pos < deltaStart)
        {
            afterOutput.add (view, 0, n);

            if (pos >= settleStart)
                settledAfter.add (view, 0, n);
        }
        else if (pos >= nullStart)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    deltaEnergy += (double) view.getSample (ch, i) * view.getSample (ch, i);
                    referenceEnergy += (double) source.getSample (ch, pos + i) * source.getSample (ch, pos + i);
                }
        }

        for (int ch = 0; ch < 2; ++ch)
            result.copyFrom (ch, pos, view, ch, 0, n);

        if (! estimatorDataSince && pos + n >= estimatorData)
            estimatorDataSince = Clock::now();

        // Reports about once per audio second, only before the DELTA section; "gain heard" is
        // AFTER minus the chain output.
        if (pos + n >= nextReport && pos < deltaStart)
        {
            const auto b = beforeInput.shortTerm(), c = chainOutput.shortTerm(), a = afterOutput.shortTerm();
            std::printf ("  %4.0f s   %9s   %9s   %9s                       %6s LU   %6s dB\n", (pos + n) / rate,
                         lufs (b).toRawUTF8(), lufs (c).toRawUTF8(), lufs (a).toRawUTF8(),
                         lu (a, b).toRawUTF8(), lu (a, c).toRawUTF8());
            nextReport += (int) rate;

            // A mismatch counts only once short-term windows lie wholly in the settled part, and
            // only when both readings are real.
            if (pos + n >= matchStart && std::isfinite (a - b) && a > -99.0 && b > -99.0)
            {
                worstMismatch = std::max (worstMismatch, std::abs (a - b));
                ++matchReports;
            }
        }

        // Keep to the chosen speed so the estimator's 2 s passes see the audio.
        const auto due = std::chrono::duration<double> ((pos + n) / (rate * o.speed));
        while (std::chrono::steady_clock::now() - startTime < due)
            pump (5);
    }

    std::printf ("\nIntegrated loudness (first %.1f s):\n", deltaStart / rate);
    std::printf ("  BEFORE input      %s LUFS\n", lufs (beforeInput.integrated()).toRawUTF8());
    std::printf ("  chain output      %s LUFS\n", lufs (chainOutput.integrated()).toRawUTF8());
    std::printf ("  AFTER output      %s LUFS\n", lufs (afterOutput.integrated()).toRawUTF8());
    if (deltaStart > settleStart)
    {
        std::printf ("Integrated loudness once settled (%.1f s to %.1f s):\n", settleStart / rate, deltaStart / rate);
        std::printf ("  BEFORE input      %s LUFS\n", lufs (settledBefore.integrated()).toRawUTF8());
        std::printf ("  chain output      %s LUFS   (chain changes loudness by %s LU)\n",
                     lufs (settledChain.integrated()).toRawUTF8(),
                     lu (settledChain.integrated(), settledBefore.integrated()).toRawUTF8());
        std::printf ("  AFTER output      %s LUFS   (AFTER - BEFORE %s LU)\n",
                     lufs (settledAfter.integrated()).toRawUTF8(),
                     lu (settledAfter.integrated(), settledBefore.integrated()).toRawUTF8());
    }

    if (matchReports > 0)
        std::printf ("Matched AFTER output: short-term loudness within %.2f LU of BEFORE's from %.0f s on\n",
                     worstMismatch, matchStart / rate);

    std::printf ("BEFORE passes its input through: largest difference %.3g\n", passThroughError);

    // With deltaStart at two thirds of the programme, nullStart falls inside it only when a third
    // exceeds 0.5 s, that is a programme longer than 1.5 s.
    if (nullStart >= total)
    {
        std::printf ("DELTA null not measured: the programme is too short (it needs more than 1.5 s)\n");
    }
    else if (automaticDelay && ! estimatorCanFind)
    {
        if (o.delay > (int) rate)
            std::printf ("DELTA null not measured: the automatic delay is searched up to 1 s and this chain delays by %.2f s;\n"
                         "                         use --manual-delay-ms\n", o.delay / rate);
        else
            std::printf ("DELTA null not measured: the automatic delay needs %.2f s of programme before the DELTA section\n"
                         "                         and this one has %.2f s; use a longer programme or --manual-delay-ms\n",
                         estimatorData / rate, deltaStart / rate);
    }
    else if (referenceEnergy > 0.0)
    {
        // Energy ratio in decibels, e.g. a ratio of 1e-6 gives -60 dB; zero energy prints as -200
        // dB instead of taking the logarithm of zero.
        const double depth = deltaEnergy > 0.0 ? 10.0 * std::log10 (deltaEnergy / referenceEnergy) : -200.0;
        std::printf ("DELTA null over the last %.1f s: %.1f dB relative to the BEFORE input\n",
                     (total - nullStart) / rate, depth);

        if (deltaChainEnergy > 0.0)
            std::printf ("                               %.1f dB relative to the chain output\n",
                         deltaEnergy > 0.0 ? 10.0 * std::log10 (deltaEnergy / deltaChainEnergy) : -200.0);
    }
    else
    {
        std::printf ("DELTA null not measured: the BEFORE input is silent over the last %.1f s\n", (total - nullStart) / rate);
    }

    int status = 0;

    if (o.output != juce::File())
    {
        // A JUCE file output stream writes after any existing content, so the old file is deleted
        // first; the result is written as 24-bit stereo WAV at the run's rate.
        o.output.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (o.output.createOutputStream().release(),
                                                                              rate, 2, 24, {}, 0));
        if (writer != nullptr && writer->writeFromAudioSampleBuffer (result, 0, result.getNumSamples()))
        {
            std::printf ("Wrote %s\n", o.output.getFullPathName().toRawUTF8());
        }
        else
        {
            std::fprintf (stderr, "error: --output: cannot write %s\n", o.output.getFullPathName().toRawUTF8());
            status = 1;
        }
    }

    // Both instances are released and destroyed before returning, and the message loop runs
    // briefly so anything they queued is handled before JUCE shuts down.
    after->releaseResources();
    before->releaseResources();
    after.reset();
    before.reset();
    pump (50);
    return status;
}

} // namespace

// A parse error exits with 2 after the usage text, and --help with 0; JUCE is initialised only
// after parsing, and run returns 0 or 1.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;

    if (! parseOptions (args, options, error))
    {
        std::fprintf (stderr, "error: %s\n\n", error.toRawUTF8());
        printUsage();
        return 2;
    }

    if (options.help)
    {
        printUsage();
        return 0;
    }

    // Sets up the message manager that plug-in hosting and pump need; it lasts until main returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
