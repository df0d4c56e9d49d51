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
            const auto items = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedCPUTime();
                if (items != run.counters.end())
                    medianItemRates_[name] = items->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                times_[name] = run.GetAdjustedCPUTime();
                if (items != run.counters.end())
                    itemRates_[name] = items->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : medians_)
            times_[name] = time;
        for (const auto& [name, rate] : medianItemRates_)
            itemRates_[name] = rate;
        for (const Ratio& ratio : ratios_) {
            if (ratio.perItem) {
                const auto measured = itemRates_.find(ratio.measured);
                const auto reference = itemRates_.find(ratio.reference);
                if (measured != itemRates_.end() && reference != itemRates_.end() && measured->second > 0)
                    std::printf("%s vs %s: %.2fx the time per item\n", ratio.measured.c_str(),
                                (ratio.label.empty() ? referenceLabel_ : ratio.label).c_str(),
                                reference->second / measured->second);
                continue;
            }
            const auto measured = times_.find(ratio.measured);
            const auto reference = times_.find(ratio.reference);
            if (measured != times_.end() && reference != times_.end() && reference->second > 0)
                std::printf("%s vs %s: %.2fx the time\n", ratio.measured.c_str(),
                            (ratio.label.empty() ? referenceLabel_ : ratio.label).c_str(),
                            measured->second / reference->second);
        }
    }

private:
    std::string referenceLabel_;
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> itemRates_;
    std::map<std::string, double> medianItemRates_;
};

} // namespace velk::bench
