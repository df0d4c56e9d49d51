// The stem status line: which rule wins, both languages, and the seen counters moving forward.

#include "StemBusTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Counters = std::array<int, StemBus::kStemCount + 1>;

// One row of the rule table. The bus is loaded with onTime, late and spread, and the line is given
// a copy of seenOnTime and seenLate. The expected text and warning flag must then match for the
// chosen language. role is built by brace initialisation from three values that the rows pass
// through unchanged.
struct Case {
    const char* what;
    StemRole role;
    bool busHasReceiver;
    Counters onTime;   // bus counters now
    // The bus's late counters, indexed from 0 to kStemCount like onTime. Every constant below
    // leaves index 0 at zero.
    Counters late;
    // Stored into latencySpread. In the "latencies differ" row a value of 128 shows up in the text
    // as "128 samples".
    int spread;
    Counters seenOnTime;  // what the line saw last time
    Counters seenLate;
    const char* english;
    // Letters outside ASCII are written as byte escapes inside the literal.
    const char* spanish;
    bool warning;
};

// Counter sets indexed by stem number, 0 through kStemCount. stems1and3 puts 5 at index 1 and 2 at
// index 3, so only those two stems count as moved against a zero seen set.
const Counters zero {};
const Counters stems1and3 { 0, 5, 0, 2, 0, 0, 0, 0, 0 };
const Counters stem2 { 0, 0, 1, 0, 0, 0, 0, 0, 0 };
const Counters stems2and7 { 0, 0, 1, 0, 0, 0, 0, 4, 0 };

// Rows are ordered by which rule should win. In the "late stem wins" row, stems 2 and 7 both moved
// late, yet only stem 2 is named, and the spread of 12 is ignored. In the "old news" row the late
// count for stem 2 equals its seen value of 1, so only the on-time stems 1 and 3 are reported.
const Case cases[] = {
    { "conflict wins over everything", { true, true, 3 }, true, stems1and3, stem2, 9, zero, zero,
      "Another VELK is already receiving the stems", "Otro VELK ya recibe las stems", true },
    { "receiver, nothing moved", { true, false, 0 }, true, stems1and3, zero, 0, stems1and3, zero,
      "NET: waiting for stems", "RED: esperando stems", false },
    { "receiver, stems 1 and 3 moved", { true, false, 0 }, true, stems1and3, zero, 0, zero, zero,
      "NET: stems 1 3", "RED: stems 1 3", false },
    { "receiver, a late stem wins over the spread", { true, false, 0 }, true, zero, stems2and7, 12, zero, zero,
      "Stem 2 arrives late (the DAW processed it after the master)",
      "Stem 2 llega tarde (el DAW la proces\xC3\xB3 despu\xC3\xA9s del master)", true },
    { "receiver, a late count that did not move is old news", { true, false, 0 }, true, stems1and3, stem2, 0, zero,
      stem2, "NET: stems 1 3", "RED: stems 1 3", false },
    { "receiver, latencies differ", { true, false, 0 }, true, stems1and3, zero, 128, zero, zero,
      "Stems have different latencies (128 samples): they may drift out of phase",
      "Las stems tienen latencias distintas (128 muestras): pueden desfasarse", true },
    { "sender without receiver", { false, false, 4 }, false, zero, zero, 0, zero, zero, "SEND with no receiver",
      "ENV\xC3\x8DO sin receptor", true },
    { "sender with a receiver", { false, false, 4 }, true, zero, zero, 0, zero, zero, "", "", false },
    { "neither sender nor receiver", { false, false, 0 }, false, stems1and3, zero, 0, zero, zero, "", "", false },
};

// Runs every row in English and then in Spanish.
TEST(StemStatusLineTest, RulesInOrderInBothLanguages)
{
    int master = 0;
    for (const Case& c : cases) {
        for (const bool english : { true, false }) {
            // A fresh bus for each run, so a receiver claim or a counter store from an earlier run
            // cannot carry over.
            auto bus = std::make_unique<StemBus>();
            if (c.busHasReceiver)
                bus->claimReceiver(&master);
            // Index 0 is stored too, so every slot of the bus matches the row, not only the stem
            // numbers.
            for (int s = 0; s <= StemBus::kStemCount; ++s) {
                bus->onTime[s].store(c.onTime[s]);
                bus->late[s].store(c.late[s]);
            }
            bus->latencySpread.store(c.spread);
            // Copies, because stemStatusLine takes the seen counters by reference and a receiver
            // moves them, as the next test shows.
            Counters seenOnTime = c.seenOnTime;
            Counters seenLate = c.seenLate;
            const StemStatusLine line = stemStatusLine(*bus, c.role, english, seenOnTime, seenLate);
            EXPECT_EQ(line.text, english ? c.english : c.spanish) << c.what;
            EXPECT_EQ(line.warning, c.warning) << c.what;
        }
    }
}

// Calls the line repeatedly on one bus to check that each call leaves the seen counters equal to
// the bus counters.
TEST(StemStatusLineTest, TheReceiverMovesItsSeenCountersSoOnlyNewBlocksCountAsLive)
{
    int master = 0;
    StemBus bus;
    bus.claimReceiver(&master);
    const StemRole receiver { true, false, 0 };
    Counters seenOnTime {};
    Counters seenLate {};

    bus.onTime[4].store(3);
    bus.late[6].store(1);
    // Stem 4 moved on time and stem 6 moved late. The late rule wins, and both seen copies are
    // still brought up to the bus values.
    EXPECT_EQ(stemStatusLine(bus, receiver, true, seenOnTime, seenLate).text,
              "Stem 6 arrives late (the DAW processed it after the master)");
    EXPECT_EQ(seenOnTime[4], 3);
    EXPECT_EQ(seenLate[6], 1);

    // Nothing changed since the previous call, so no stem counts as live.
    EXPECT_EQ(stemStatusLine(bus, receiver, true, seenOnTime, seenLate).text, "NET: waiting for stems");
    bus.onTime[6].store(1);
    bus.onTime[8].store(1);
    // Only stems 6 and 8 moved since the last call. Stem 4 stays out because its count is still 3,
    // equal to its seen value.
    EXPECT_EQ(stemStatusLine(bus, receiver, true, seenOnTime, seenLate).text, "NET: stems 6 8");

    // Not the receiver: the seen copies stay as they are.
    bus.onTime[1].store(10);
    // The result is ignored. Only the seen copies are checked afterwards.
    stemStatusLine(bus, StemRole { false, false, 0 }, true, seenOnTime, seenLate);
    EXPECT_EQ(seenOnTime[1], 0);
}

}  // namespace
