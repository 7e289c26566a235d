// Screenshots of both layouts in both languages, taken from the editor on
// screen (run under Xvfb). The PNG files land in the test-output folder.

#include "EditorWindowHarness.h"

#include <cstdlib>
#include <gtest/gtest.h>

using windowtest::EditorHarness;
using windowtest::ScopedSwitches;

// Each shot opens the editor for one layout, language and size as a real desktop window, snapshots
// it, writes the snapshot as a PNG into the test-output folder and checks that the file and the
// picture are not trivially empty. The switches and harness are made inside the loop, so each
// shot's language setting and editor end with its iteration.
TEST (EditorScreenshots, BothLayoutsInBothLanguages)
{
    // Only the DISPLAY variable is checked; without it the test skips instead of failing.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    const juce::File folder (RUVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE (folder.createDirectory());

    struct Shot { int role; int language; const char* file; int width, height; };

    for (const auto& shot : { Shot { 0, 0, "editor-before-es.png", 400, 170 },
                              Shot { 0, 1, "editor-before-en.png", 400, 170 },
                              Shot { 1, 0, "editor-after-es.png",  560, 380 },
                              Shot { 1, 1, "editor-after-en.png",  560, 380 },
                              Shot { 1, 1, "editor-after-en-zoom.png", 840, 570 } })
    {
        ScopedSwitches switches (shot.language, 1);
        EditorHarness harness (shot.role);
        auto& editor = harness.open();
        editor.setSize (shot.width, shot.height);

        editor.addToDesktop (0);
        editor.setVisible (true);
        // Runs the message loop so that the newly added window is laid out and painted before the
        // snapshot.
        windowtest::pump (150);

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        ASSERT_EQ (image.getWidth(), shot.width);
        ASSERT_EQ (image.getHeight(), shot.height);

        const auto file = folder.getChildFile (shot.file);
        // FileOutputStream appends to an existing file, so deleting first keeps the size check on
        // this run's output alone.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        EXPECT_GT (file.getSize(), 1000) << shot.file;

        // Not a blank window: the buttons draw over the background.
        int differing = 0;
        // Samples every third pixel both ways against the top left one: a 400 by 170 shot gives
        // 134 × 57 = 7638 samples, of which more than 50 must differ.
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                if (image.getPixelAt (x, y) != image.getPixelAt (0, 0))
                    ++differing;

        EXPECT_GT (differing, 50) << shot.file;
    }
}
