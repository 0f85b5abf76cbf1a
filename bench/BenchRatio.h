#pragma once
// Ratios between benchmarks: name cases "<Group>/<case>" and give each group a case
// called "baseline"; after the run every other case of the group is printed as its
// real time over the baseline's, against the group's target.

namespace bench {

// A ratio above maxRatio is reported as off target.
void RatioTarget(const char* group, double maxRatio);

} // namespace bench
