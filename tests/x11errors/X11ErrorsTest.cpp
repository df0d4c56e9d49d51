#include "tests/x11errors/BadXRequest.h"
#include "tools/x11-errors/X11Errors.h"

#include "tests/support/JuceMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace {

// With a JUCE window open (so JUCE has set up its display), a failed request is recorded and the program
// goes on; Xlib's default handler would end it here.
TEST(X11Errors, AFailedRequestIsRecordedAndTheProgramGoesOn)
{
    if (!x11errors_test::displayAvailable())
        GTEST_SKIP() << "needs an X display (scripts/test.sh runs this under Xvfb)";
    juce::Component window;
    window.setSize(120, 80);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_NE(window.getPeer(), nullptr);
    velktest::pumpUntil([] { return false; }, 50);

    const int before = velk::tools::xErrorCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(x11errors_test::askAboutAMissingWindow());
    EXPECT_EQ(velk::tools::xErrorCount(), before + 3);
    EXPECT_NE(velk::tools::lastXError().find("BadWindow"), std::string::npos) << velk::tools::lastXError();
    EXPECT_NE(velk::tools::lastXError().find("X_QueryTree"), std::string::npos) << velk::tools::lastXError();

    // The window still works: it repaints through the same message loop.
    window.repaint();
    velktest::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(window.isOnDesktop());
}

} // namespace
