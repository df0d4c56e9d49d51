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
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times_[name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : medians_)
            times_[name] = time;
        for (const Ratio& ratio : ratios_) {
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
};

} // namespace velk::bench
