// Test entry point shared by the unit and hosting tests. Before anything can
// read a settings file, HOME and the XDG folders are pointed at a fresh
// temporary folder, so no test ever touches the real user's settings.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace
{
    std::string makeTemporaryHome()
    {
        char pattern[] = "/tmp/ruvo-test-home-XXXXXX";
        const char* dir = ::mkdtemp (pattern);
        return dir != nullptr ? std::string (dir) : std::string ("/tmp");
    }

   #if JUCE_LINUX
    // Without a window manager, Xvfb answers a few harmless requests with errors,
    // and Xlib's default handler would end the process. JUCE only installs its own
    // handler in a standalone app, so install one here. Xlib is loaded at run time,
    // as JUCE itself does, so the tests need no link-time X11 dependency.
    int ignoreXErrors (void*, void*) { return 0; }

    void installXErrorHandler()
    {
        if (auto* lib = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            if (auto* set = reinterpret_cast<SetHandler> (::dlsym (lib, "XSetErrorHandler")))
                set (ignoreXErrors);
        }
    }
   #endif
}

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

   #if JUCE_LINUX
    installXErrorHandler();
   #endif

    // As in a host: a write to a closed pipe or socket (the X connection of a
    // heavily loaded virtual display) reports an error instead of ending the run.
    std::signal (SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();

    juce::File (home).deleteRecursively();
    return result;
}
