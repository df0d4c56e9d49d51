#pragma once

// A console reporter that, after the usual table, prints chosen benchmarks' CPU times relative to a
// reference benchmark measured in the same run. With repetitions the median stands for a benchmark, else
// its single run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velk::bench {

// "measured vs <referenceLabel>: 1.23x the time", for one benchmark run name against another.
struct Ratio {
    std::string measured;   // e.g. "ourForward/10"
    std::string reference;  // e.g. "fftwForward/10"
    std::string label = {}; // names the reference in the output; empty: the reporter's referenceLabel
    bool perItem = false;   // compare the time per item (SetItemsProcessed) rather than per iteration
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string referenceLabel, std::vector<Ratio> ratios)
        : referenceLabel_(std::move(referenceLabel)), ratios_(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            // The time per item is the inverse of the rate of items.
            const auto items = run.counters.find("items_per_second");
            const bool hasItems = items != run.counters.end() && items->second.value > 0;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedCPUTime();
                if (hasItems)
                    medianItemTimes_[name] = 1.0 / items->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                times_[name] = run.GetAdjustedCPUTime();
                if (hasItems)
                    itemTimes_[name] = 1.0 / items->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : medians_)
            times_[name] = time;
        for (const auto& [name, time] : medianItemTimes_)
            itemTimes_[name] = time;
        for (const Ratio& ratio : ratios_) {
            const auto& times = ratio.perItem ? itemTimes_ : times_;
            const auto measured = times.find(ratio.measured);
            const auto reference = times.find(ratio.reference);
            if (measured != times.end() && reference != times.end() && reference->second > 0)
                std::printf("%s vs %s: %.2fx the time%s\n", ratio.measured.c_str(),
                            (ratio.label.empty() ? referenceLabel_ : ratio.label).c_str(),
                            measured->second / reference->second, ratio.perItem ? " per item" : "");
        }
    }

private:
    std::string referenceLabel_;
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> itemTimes_;
    std::map<std::string, double> medianItemTimes_;
};

} // namespace velk::bench
