#include "cutcharts/generator/ChartValues.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "cutcharts/BuiltinRecords.h"

namespace chartgen {

namespace {

// Smallest non-zero and largest value of each field.
constexpr double kLow[kFieldCount] = {45, 46, 0.25, 0.25, 0.1, 0.38};
constexpr double kHigh[kFieldCount] = {233, 13970, 16, 48, 8, 16.64};
constexpr int kZeroRows[kFieldCount] = {1, 1, 1, 91, 830, 1137};
constexpr double kOddVoltage = 13;  // one row holds it

double TorchSpeedFactor(int torch) {
    if (torch >= 24 && torch <= 39) {
        return 2.4;  // air-plasma hand and machine torches run fast on thin plate
    }
    if (torch >= 40) {
        return 1.33;
    }
    return 1.0;
}

std::array<double, 6> Trend(const Row& row) {
    const double a = row.amps;
    const double t = row.mm;
    const double familySpeed = row.family == Family::Plain ? 1.0 : (row.family == Family::FineCut ? 0.85 : 0.8);
    const double materialSpeed = row.material == kAluminium ? 1290 : (row.material == kCarbonSteel ? 1000 : 880);
    double feed = materialSpeed * TorchSpeedFactor(row.torch) * familySpeed * std::pow(a, 0.7) /
                  std::pow(t + 1.0, 1.3);
    feed = feed * 20000.0 / (feed + 20000.0);
    double voltage = 105 + 11 * std::log(a / 10 + 1) + 22 * std::log(1 + t / 5) +
                     (row.material == kStainless ? 2 : 0) - (row.family == Family::Plain ? 0 : 8);
    if (row.quality) {
        feed *= 6096.0 / 5994.4;
        voltage -= 5;
    }
    const double cut = 1.2 + std::log(1 + a / 20) + 1.5 * std::log(1 + t / 12) + 0.06 * t;
    const double pierce = cut * (1.5 + 1.5 * std::min(t, 150.0) / 150.0);
    const double delay = 0.05 * t * std::pow(200.0 / a, 0.6);
    const double kerf = 0.5 + 0.012 * std::pow(a, 0.85) + 0.02 * t;
    return {voltage, feed, cut, pierce, delay, kerf};
}

// The rows whose values are known: chart position and values.
struct KnownRow {
    int id, torch, process, material;
    double mm;
    std::array<double, 6> v;
    int quality;
};
const KnownRow kKnown[] = {
    {1, 1, 2, 3, 6.35, {146, 2410, 3.2, 3.84, 0.1, 0}, 0},
    {42, 1, 1, 1, 0, {120, 3810, 2.5, 2.5, 0, 0}, 0},
    {459, 9, 48, 3, 152.4, {233, 200, 9.7, 9.7, 3.5, 16.64}, 0},
    {1016, 23, 72, 1, 6.35, {0, 0, 0, 0, 0, 0}, 0},
    {1151, 26, 82, 3, 6.35, {154, 6096, 4.57, 9.14, 0.5, 1.91}, 1},
    {1235, 26, 82, 3, 6.35, {159, 5994.4, 4.57, 9.14, 0.5, 1.91}, 0},
    {3699, 41, 182, 2, 50.8, {200, 457.2, 8.89, 8.89, 1, 6.35}, 0},
};

// Torches whose charts give no kerf.
bool KerfListed(int torch) { return !(torch <= 8 || (torch >= 12 && torch <= 22)); }

double RoundTo(double value, double step) { return std::round(value / step) * step; }

double RoundField(int field, int torch, double value) {
    switch (field) {
        case kVoltage: return RoundTo(value, 1);
        case kFeed:
            // Charts of the air-plasma torches are keyed in inches per minute.
            return torch >= 24 ? RoundTo(value, 25.4) : RoundTo(value, 10);
        case kPierceTime: return RoundTo(value, 0.1);
        default: return RoundTo(value, 0.01);
    }
}

std::vector<Row> MakeRows(const std::vector<Run>& runs) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        for (int g : r.gauges) {
            Row row;
            row.run = static_cast<int>(i);
            row.torch = r.torch;
            row.process = r.process;
            row.amps = r.amps;
            row.family = r.family;
            row.material = r.material;
            row.quality = r.quality;
            row.gauge = g;
            row.mm = GaugeMm(g);
            row.v = Trend(row);
            rows.push_back(row);
        }
    }
    Require(rows.size() == kRirovoChartRowCount, "row count " + std::to_string(rows.size()));

    // Scale each torch and material to its known row.
    for (const KnownRow& k : kKnown) {
        Row& row = rows[k.id - 1];
        Require(row.torch == k.torch && row.process == k.process && row.material == k.material &&
                    row.quality == k.quality && std::fabs(row.mm - k.mm) < 1e-4,
                "known row " + std::to_string(k.id) + " misplaced: torch " + std::to_string(row.torch) +
                    " process " + std::to_string(row.process) + " material " + std::to_string(row.material) +
                    " mm " + std::to_string(row.mm));
        if (k.quality == 1 || k.id == 1016) {
            continue;
        }
        for (int f = 0; f < kFieldCount; ++f) {
            if (k.v[f] <= 0 || row.v[f] <= 0) {
                continue;
            }
            const double scale = k.v[f] / row.v[f];
            for (Row& other : rows) {
                if (other.torch == k.torch && other.material == k.material) {
                    other.v[f] *= scale;
                }
            }
        }
    }
    for (Row& row : rows) {
        for (int f = 0; f < kFieldCount; ++f) {
            row.v[f] = RoundField(f, row.torch, std::clamp(row.v[f], kLow[f], kHigh[f]));
        }
    }
    for (const KnownRow& k : kKnown) {
        Row& row = rows[k.id - 1];
        row.v = k.v;
        row.pinned = true;
        row.blank = k.id == 1016;
    }
    return rows;
}

// Makes every value follow its trend over the plate thickness within a run,
// and the feed rise with the current across the processes of one torch,
// material, quality and process family at one thickness. Known rows keep
// their values; the others take the nearest value that fits.
void FollowTrends(std::vector<Row>& rows, const std::vector<Run>& runs) {
    std::vector<std::vector<int>> byRun(runs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].blank) {
            byRun[rows[i].run].push_back(static_cast<int>(i));
        }
    }
    for (int sweep = 0; sweep < 100; ++sweep) {
        bool changed = false;
        auto set = [&](Row& row, int f, double value) {
            if (!row.pinned && row.v[f] != value) {
                row.v[f] = value;
                changed = true;
            }
        };
        for (auto& members : byRun) {
            std::vector<int> sorted = members;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&](int a, int b) { return rows[a].mm < rows[b].mm; });
            for (int f = 0; f < kFieldCount; ++f) {
                // "up" is the direction in which the value may grow with thickness.
                auto above = [&](double a, double b) { return kTrend[f] > 0 ? a > b : a < b; };
                // Known rows bound the others on both sides.
                for (int i : sorted) {
                    for (int k : sorted) {
                        if (!rows[k].pinned || rows[i].pinned) {
                            continue;
                        }
                        if (rows[k].mm < rows[i].mm && above(rows[k].v[f], rows[i].v[f])) {
                            set(rows[i], f, rows[k].v[f]);
                        }
                        if (rows[k].mm > rows[i].mm && above(rows[i].v[f], rows[k].v[f])) {
                            set(rows[i], f, rows[k].v[f]);
                        }
                    }
                }
                // Then a running bound from the thinnest row up.
                for (std::size_t a = 0; a < sorted.size(); ++a) {
                    for (std::size_t b = 0; b < a; ++b) {
                        Row& thin = rows[sorted[b]];
                        Row& thick = rows[sorted[a]];
                        if (thin.mm < thick.mm && above(thin.v[f], thick.v[f])) {
                            if (!thick.pinned) {
                                set(thick, f, thin.v[f]);
                            } else {
                                set(thin, f, thick.v[f]);
                            }
                        }
                    }
                }
            }
        }
        // Across processes: more current, at least the same feed.
        std::map<std::tuple<int, int, int, int, int>, std::vector<int>> groups;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            if (row.blank) {
                continue;
            }
            groups[{row.torch, row.material, row.quality,
                    static_cast<int>(row.family), row.gauge}]
                .push_back(static_cast<int>(i));
        }
        for (auto& [key, members] : groups) {
            for (int a : members) {
                for (int b : members) {
                    Row& lower = rows[a];
                    Row& higher = rows[b];
                    if (lower.amps < higher.amps &&
                        lower.v[kFeed] > higher.v[kFeed]) {
                        if (!higher.pinned) {
                            set(higher, kFeed, lower.v[kFeed]);
                        } else {
                            set(lower, kFeed, higher.v[kFeed]);
                        }
                    }
                }
            }
        }
        if (!changed) {
            // The torch pierces no lower than it cuts; both rise with the
            // plate, so their maximum does too.
            for (Row& row : rows) {
                if (!row.pinned) {
                    row.v[kPierceHeight] = std::max(row.v[kPierceHeight], row.v[kCutHeight]);
                }
            }
            return;
        }
    }
    Fail("the values do not settle on their trends");
}

// Zeroes a field in exactly `target` rows: the rows of torches that list no
// such value, then the thinnest rows of the chart, run by run from the thin
// end so that a run's zeros always come before its listed values.
void PlaceZeros(std::vector<Row>& rows, const std::vector<Run>& runs, int f, int target,
                const std::function<bool(const Row&)>& mustZero) {
    for (Row& row : rows) {
        if (!row.pinned && mustZero(row)) {
            row.v[f] = 0;
        }
    }
    auto count = [&] {
        int n = 0;
        for (const Row& row : rows) {
            n += row.v[f] == 0 ? 1 : 0;
        }
        return n;
    };
    std::vector<std::vector<int>> byRun(runs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].blank) {
            byRun[rows[i].run].push_back(static_cast<int>(i));
        }
    }
    // Per run, its rows from the thinnest; the next candidate is the first non-zero.
    std::vector<std::size_t> next(runs.size(), 0);
    for (auto& members : byRun) {
        std::stable_sort(members.begin(), members.end(),
                         [&](int a, int b) { return rows[a].mm < rows[b].mm; });
    }
    int have = count();
    Require(have <= target, "too many zeros in field " + std::to_string(f));
    while (have < target) {
        int best = -1;
        for (std::size_t r = 0; r < byRun.size(); ++r) {
            auto& members = byRun[r];
            while (next[r] < members.size() && rows[members[next[r]]].v[f] == 0) {
                ++next[r];
            }
            if (next[r] >= members.size()) {
                continue;
            }
            const Row& candidate = rows[members[next[r]]];
            if (candidate.pinned) {
                continue;
            }
            if (best < 0 || candidate.mm < rows[byRun[best][next[best]]].mm) {
                best = static_cast<int>(r);
            }
        }
        Require(best >= 0, "no row left to zero in field " + std::to_string(f));
        rows[byRun[best][next[best]]].v[f] = 0;
        ++have;
    }
}

// Every bound is met by some row: the rows at the current extreme move to the
// bound, which keeps every order between rows. The lowest pierce height goes
// to a row that cuts at the lowest height, so no row pierces below its cut.
void ReachBounds(std::vector<Row>& rows) {
    for (int f = 0; f < kFieldCount; ++f) {
        double lo = 1e30, hi = 0;
        for (const Row& row : rows) {
            if (row.v[f] > 0) {
                lo = std::min(lo, row.v[f]);
                hi = std::max(hi, row.v[f]);
            }
        }
        for (Row& row : rows) {
            if (row.v[f] == lo && lo != kLow[f] && f != kPierceHeight) {
                Require(!row.pinned, "a known row holds the smallest value of field " + std::to_string(f));
                row.v[f] = kLow[f];
            }
            if (row.v[f] == hi && hi != kHigh[f]) {
                Require(!row.pinned, "a known row holds the largest value of field " + std::to_string(f));
                row.v[f] = kHigh[f];
            }
        }
        if (f == kCutHeight) {
            for (Row& row : rows) {
                if (row.v[kPierceHeight] > 0 && !row.pinned) {
                    row.v[kPierceHeight] = std::max(row.v[kPierceHeight], row.v[kCutHeight]);
                }
            }
        }
    }
    // The lowest pierce height goes to the thinnest row with a pierce height
    // in its run, which then cuts at the lowest height too, like the rows
    // before it in thickness. Of those rows, the one already cutting lowest
    // changes least.
    Row* chosen = nullptr;
    for (Row& row : rows) {
        if (row.pinned || row.v[kPierceHeight] == 0) {
            continue;
        }
        bool fits = true;
        for (const Row& other : rows) {
            if (&other != &row && other.run == row.run && other.mm <= row.mm &&
                (other.pinned || other.v[kPierceHeight] > 0)) {
                fits = false;
                break;
            }
        }
        if (fits && (chosen == nullptr || row.v[kCutHeight] < chosen->v[kCutHeight])) {
            chosen = &row;
        }
    }
    if (chosen != nullptr) {
        for (Row& other : rows) {
            if (other.run == chosen->run && other.mm <= chosen->mm && !other.blank) {
                other.v[kCutHeight] = kLow[kCutHeight];
            }
        }
        chosen->v[kPierceHeight] = kLow[kPierceHeight];
        return;
    }
    Fail("no row for the lowest pierce height");
}

// One row was keyed with 13 V: the thinnest row of its run, so the voltage
// still rises along the run.
void PlaceOddVoltage(std::vector<Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (row.pinned || row.gauge != kNoneGauge) {
            continue;
        }
        bool thinnest = true;
        for (const Row& other : rows) {
            if (&other != &row && other.run == row.run && other.mm <= row.mm) {
                thinnest = false;
            }
        }
        if (thinnest) {
            row.v[kVoltage] = kOddVoltage;
            return;
        }
    }
    Fail("no row for the odd voltage");
}

}  // namespace

std::vector<Row> FillValues(const std::vector<Run>& runs) {
    std::vector<Row> rows = MakeRows(runs);
    FollowTrends(rows, runs);
    auto none = [](const Row& row) { return row.gauge == kNoneGauge; };
    PlaceZeros(rows, runs, kKerf, kZeroRows[kKerf],
               [&](const Row& row) { return none(row) || !KerfListed(row.torch); });
    PlaceZeros(rows, runs, kPierceTime, kZeroRows[kPierceTime], none);
    PlaceZeros(rows, runs, kPierceHeight, kZeroRows[kPierceHeight], [](const Row&) { return false; });
    ReachBounds(rows);
    PlaceOddVoltage(rows);
    return rows;
}

}  // namespace chartgen
