/*
 * Tests small processor helpers. isSupportedBusLayout accepts only one input and one output bus
 * with the same channel set. transportFrom turns what a host play head reports into transport
 * fields, with defaults for anything missing. smoothedCpuLoad blends a block's CPU share into the
 * previous value, and searchRootsFrom joins default roots with the user's lines.
 */
#include "plugin/BusLayout.h"
#include "plugin/HostTransport.h"
#include "plugin/SearchRoots.h"

#include <gtest/gtest.h>

namespace {

TEST(BusLayoutTest, EqualSetsOfOneToEightChannels)
{
    using Set = juce::AudioChannelSet;
    struct Case {
        const char* what;
        Set in, out;
        bool supported;
    };
    // Equal channel counts are not enough: quadraphonic against four discrete channels is refused,
    // and so are disabled sets and nine channels.
    const Case cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"8 discrete", Set::discreteChannels(8), Set::discreteChannels(8), true},
        {"7.1", Set::create7point1(), Set::create7point1(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), false},
        {"same count, other channels", Set::quadraphonic(), Set::discreteChannels(4), false},
        {"disabled", Set::disabled(), Set::disabled(), false},
        {"9 channels", Set::discreteChannels(9), Set::discreteChannels(9), false},
    };
    for (const auto& c : cases) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(isSupportedBusLayout(layout), c.supported) << c.what;
    }
    // A layout without any bus is refused.
    EXPECT_FALSE(isSupportedBusLayout({}));
}

class FakePlayHead : public juce::AudioPlayHead {
public:
    // An empty position stands for a host that reports nothing.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

TEST(HostTransportTest, FieldsTheHostReports)
{
    // Without a play head, the tempo is 120 and the timeline position -1.
    EXPECT_EQ(transportFrom(nullptr).tempo, 120.0);
    EXPECT_EQ(transportFrom(nullptr).timelinePosition, -1);

    FakePlayHead head;
    auto t = transportFrom(&head);
    // A play head with no position gives the same defaults, including a denominator of 4 and a
    // stopped state.
    EXPECT_EQ(t.timeSigDenominator, 4.0);
    EXPECT_EQ(t.playState, 0);

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(90.0);
    info.setPpqPosition(12.5);
    info.setTimeInSeconds(3.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 7, 8 });
    info.setTimeInSamples(144000);
    info.setIsPlaying(true);
    head.position = info;
    t = transportFrom(&head);
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.beatPosition, 12.5);
    EXPECT_EQ(t.playPosition, 3.0);
    EXPECT_EQ(t.timeSigNumerator, 7.0);
    EXPECT_EQ(t.timeSigDenominator, 8.0);
    EXPECT_EQ(t.playState, 1);
    EXPECT_EQ(t.timelinePosition, 144000);

    info.setIsRecording(true);
    info.setIsPlaying(false);
    head.position = info;
    t = transportFrom(&head);
    EXPECT_EQ(t.playState, 5);
    // Recording while stopped gives play state 5. No timeline position is reported unless playing,
    // even with a sample time set.
    EXPECT_EQ(t.timelinePosition, -1); // stopped: no timeline position even with samples

    juce::AudioPlayHead::PositionInfo bare;
    bare.setIsPlaying(true);
    head.position = bare;
    t = transportFrom(&head);
    // A position with only the playing flag still falls back to the default tempo and to no
    // timeline position.
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.timelinePosition, -1);
}

TEST(CpuLoadTest, SmoothsAndKeepsItsValueWithoutARate)
{
    // 480 frames at 48 kHz last 0.01 s, so a block that took 0.01 s counts as full load. The
    // expected values fit previous × 0.9 + 0.1 × that share; a rate of 0 keeps the previous value.
    EXPECT_FLOAT_EQ(smoothedCpuLoad(0.0f, 0.01, 48000.0, 480), 0.1f * 1.0f);
    EXPECT_FLOAT_EQ(smoothedCpuLoad(1.0f, 0.0, 48000.0, 480), 0.9f);
    EXPECT_FLOAT_EQ(smoothedCpuLoad(0.7f, 1.0, 0.0, 480), 0.7f);
    EXPECT_FLOAT_EQ(smoothedCpuLoad(0.0f, 0.001, 1000.0, 0), 0.1f);
}

TEST(SearchRootsTest, DefaultsThenTheUsersLines)
{
    const std::vector<std::filesystem::path> defaults = {"/d1"};
    // Empty and blank-only lines are dropped and carriage returns removed. Duplicates are kept in
    // order, after the defaults.
    const auto roots = searchRootsFrom(defaults, "/a\n\n   \r\n/b\r\n/a\n/d1");
    const std::vector<std::filesystem::path> expected = {"/d1", "/a", "/b", "/a", "/d1"};
    EXPECT_EQ(roots, expected);
    EXPECT_EQ(searchRootsFrom({}, ""), std::vector<std::filesystem::path> {});
    // Blanks inside a line, even leading and trailing ones, belong to the path.
    EXPECT_EQ(searchRootsFrom({}, " /with blank ").front(), std::filesystem::path(" /with blank "));
}

} // namespace
