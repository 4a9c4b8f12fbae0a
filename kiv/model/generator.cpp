/*
 * Builds a synthetic repository: a tree of groups, items spread over it, and test and maintenance
 * records with randomly drawn kinds, statuses and categories. GenerateRepository first splits the
 * record totals into items with ItemCounts, sizes the tree from the number of items, then fills
 * the groups one after another through a ModelBuilder. A single Random seeded from the options
 * runs through these steps, so adding, removing or moving one draw changes what is drawn after it.
 */
#include "kiv/model/generator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace kiv::model {
namespace {

// splitmix64: small, fast, and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Only the copy in z is mixed; state_ stays a plain counter that advances by a fixed odd step
    // and wraps as unsigned arithmetic does.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  int64_t Between(int64_t low, int64_t high) {
    // Needs low <= high. The remainder lies in 0 to high - low: Between(1, 25) takes Next() modulo
    // 25 and adds 1.
    return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }

 private:
  uint64_t state_;
};

// A text drawn with a weight out of the table's total.
struct Weighted {
  const char16_t* text;  // nullptr: the null text
  int weight;
};

// A weighted table of texts, interned once so that each draw only looks up an id. The table needs
// a positive total weight, since Draw divides by it.
class Choice {
 public:
  Choice(ModelBuilder& builder, std::initializer_list<Weighted> table) {
    int total = 0;
    for (const Weighted& w : table) {
      total += w.weight;
      // A null text and an empty one stay apart: nullptr becomes kNullText, while u"" is interned
      // like other texts.
      ids_.push_back(w.text ? builder.Intern(com::Text(w.text)) : kNullText);
      // Running totals, in step with ids_: weights 520, 120, 120 are stored as 520, 640, 760.
      upto_.push_back(total);
    }
  }
  TextId Draw(Random& random) const {
    const int at = static_cast<int>(random.Next() % static_cast<uint64_t>(upto_.back()));
    // The first running total above `at` picks the text: with 520 and 640, 519 gives index 0 and
    // 520 gives index 1. Since `at` is below the last total, the search cannot run off the end.
    return ids_[static_cast<std::size_t>(std::upper_bound(upto_.begin(), upto_.end(), at) -
                                         upto_.begin())];
  }

 private:
  std::vector<TextId> ids_;
  std::vector<int> upto_;
};

// Kinds 1 to 5 are the ones reports draw; 0 and 6 are counted only.
int32_t DrawKind(Random& random) {
  // Out of 1000 this gives kinds 1 to 5 shares of 400, 250, 150, 120 and 70, and kinds 0 and 6
  // five each.
  const int at = static_cast<int>(random.Next() % 1000);
  if (at < 400) return 1;
  if (at < 650) return 2;
  if (at < 800) return 3;
  if (at < 920) return 4;
  if (at < 990) return 5;
  return at < 995 ? 0 : 6;
}

const std::vector<std::u16string_view> kProducts = {
    u"Billing",  u"Inventory", u"Storefront", u"Payroll",   u"Logistics",    u"Analytics",
    u"Identity", u"Messaging", u"Café POS",   u"Scheduling", u"Documents",   u"Support desk"};
const std::vector<std::u16string_view> kComponents = {
    u"Web UI",      u"REST API", u"Database",      u"Batch jobs",   u"Mobile app",
    u"Integrations", u"Search",  u"Notifications", u"Reports",      u"Admin console"};
const std::vector<std::u16string_view> kAreas = {
    u"Validation",  u"Performance",  u"Security",      u"Accessibility", u"Localisation",
    u"Upgrade",     u"Error handling", u"Configuration", u"Concurrency", u"Data import"};
const std::vector<std::u16string_view> kIterations = {
    u"Iteration 1", u"Iteration 2", u"Iteration 3", u"Iteration 4",
    u"Iteration 5", u"Iteration 6", u"Iteration 7", u"Iteration 8"};
const std::vector<std::u16string_view> kFeatures = {
    u"Invoice totals",  u"Customer search", u"Login",           u"Password reset",
    u"CSV export",      u"PDF export",      u"Tax calculation", u"Discount rules",
    u"Stock levels",    u"Order history",   u"Shipping labels", u"Refunds",
    u"Audit log",       u"User roles",      u"Session timeout", u"Currency rounding",
    u"Date parsing",    u"Bulk import",     u"E-mail alerts",   u"Scheduled reports",
    u"Price lists",     u"Barcode scan",    u"Returns",         u"Gift cards",
    u"Two-factor login", u"Names with umlauts (äöü)", u"Right-to-left text", u"Time zones"};
const std::vector<std::u16string_view> kAspects = {
    u"happy path",  u"empty input",     u"large input", u"invalid data",
    u"permissions", u"timeouts",        u"concurrent users", u"upgrade",
    u"rollback",    u"boundary values", u"error messages",   u"defaults"};

// The n-th name of a list, numbered once the list runs out: "Billing",
// ..., "Billing 2", ...
com::Text NthName(const std::vector<std::u16string_view>& names, std::size_t n) {
  std::u16string name(names[n % names.size()]);
  if (n >= names.size()) {
    // With 12 products, n = 12 wraps to "Billing" and gets 12 / 12 + 1 = 2. The suffix is ASCII,
    // so widening it char by char is exact.
    for (char c : " " + std::to_string(n / names.size() + 1)) name += static_cast<char16_t>(c);
  }
  return com::Text(name);
}

// The k-th item name of a group: distinct for every k, spread over features
// and aspects so that neighbours differ.
com::Text ItemName(std::size_t k, std::size_t offset) {
  const std::size_t combinations = kFeatures.size() * kAspects.size();
  // A step sharing no factor with the number of combinations visits each one before any repeats.
  // 28 features times 12 aspects make 336, to which 11 is already coprime; the loop keeps this
  // true when the lists change.
  std::size_t step = 11;
  while (std::gcd(step, combinations) != 1) ++step;
  // With offset 0, k = 1 gives c = 11, the first feature with the last aspect, and k = 2 gives 22,
  // the second feature with aspect index 10. Names are distinct only among calls with the same
  // offset.
  const std::size_t c = (offset + k * step) % combinations;
  std::u16string name(kFeatures[c / kAspects.size()]);
  name += u" – ";
  name += kAspects[c % kAspects.size()];
  // After a full round the combinations recur, so k = 336 gets " #2" to stay distinct.
  if (k >= combinations) {
    for (char ch : " #" + std::to_string(k / combinations + 1)) name += static_cast<char16_t>(ch);
  }
  return com::Text(name);
}

struct Counts {
  uint32_t tests;
  uint32_t maintenance;
};

// Records per item: around the averages, the last items taking what is left.
std::vector<Counts> ItemCounts(const GeneratorOptions& options, Random& random) {
  const int64_t per_item = std::max<int32_t>(1, options.tests_per_item);
  // Rounded up, from the larger of the two totals: 4000 tests at 13 per item give 308 items, and
  // 1500 maintenance records then give 5 per item.
  const int64_t items_estimate = std::max<int64_t>(
      1, (std::max(options.tests, options.maintenance) + per_item - 1) / per_item);
  const int64_t maintenance_per_item =
      std::max<int64_t>(1, (options.maintenance + items_estimate - 1) / items_estimate);
  std::vector<Counts> counts;
  // The random sizes may need more items than estimated, so an eighth is added.
  counts.reserve(static_cast<std::size_t>(items_estimate + items_estimate / 8 + 1));
  int64_t tests_left = options.tests;
  int64_t maintenance_left = options.maintenance;
  // Runs until both totals are used up exactly; the empty() test yields one item even when no
  // records are wanted.
  while (tests_left > 0 || maintenance_left > 0 || counts.empty()) {
    // The range 1 to 2n - 1 averages n, and its lower bound of 1 uses up the tests steadily.
    // Maintenance draws from 0 to 2n, so an item may have none.
    const int64_t t = std::min(tests_left, random.Between(1, 2 * per_item - 1));
    const int64_t m = std::min(maintenance_left, random.Between(0, 2 * maintenance_per_item));
    counts.push_back({static_cast<uint32_t>(t), static_cast<uint32_t>(m)});
    tests_left -= t;
    maintenance_left -= m;
  }
  return counts;
}

}  // namespace

GeneratorOptions DemoOptions(uint64_t seed) {
  GeneratorOptions options;
  options.seed = seed;
  options.tests = 4000;
  options.maintenance = 1500;
  options.tests_per_item = 13;
  options.name = u"Demo repository";
  return options;
}

// Asks for as many maintenance records as tests: 30000 tests at 30 per item mean about 1000 items
// with some 30 of each.
GeneratorOptions LargeOptions(int64_t tests, uint64_t seed) {
  GeneratorOptions options;
  options.seed = seed;
  options.tests = tests;
  options.maintenance = tests;
  options.tests_per_item = 30;
  options.name = com::Text::FromUtf8("Generated repository (" + std::to_string(tests) +
                                     " test records, seed " + std::to_string(seed) + ")");
  return options;
}

std::unique_ptr<Model> GenerateRepository(const GeneratorOptions& options) {
  Random random(options.seed);
  ModelBuilder builder;
  builder.SetName(options.name);
  builder.Reserve(static_cast<std::size_t>(std::max<int64_t>(0, options.tests)),
                  static_cast<std::size_t>(std::max<int64_t>(0, options.maintenance)));

  // The weights of this table and the two below each add up to 1000, so they read as per mille.
  // Spellings differing only in case are entries of their own.
  const Choice test_status(builder, {{u"Pass", 520},
                                     {u"Fail", 120},
                                     {u"Not Run", 120},
                                     {u"Deferred", 50},
                                     {u"Cancelled", 40},
                                     {u"", 40},
                                     {nullptr, 10},
                                     {u"Blocked", 50},
                                     {u"In Progress", 30},
                                     {u"pass", 10},
                                     {u"Not run", 10}});
  const Choice category(builder, {{u"Defect", 400},
                                  {u"Change", 250},
                                  {u"Issue", 150},
                                  {u"ToDo", 120},
                                  {u"Enhancement", 40},
                                  {u"defect", 10},
                                  {u"", 15},
                                  {nullptr, 15}});
  const Choice maintenance_status(builder, {{u"New", 300},
                                            {u"Verified", 250},
                                            {u"Complete", 350},
                                            {u"Rejected", 30},
                                            {u"In Review", 30},
                                            {u"", 20},
                                            {nullptr, 20}});

  // Drawn before the tree is built, because the number of items decides the tree's depth and
  // width.
  const std::vector<Counts> counts = ItemCounts(options, random);

  // The tree: as many groups as hold about a dozen items (twenty in large
  // repositories) each, three levels deep, four once that grows wide.
  const std::size_t items = counts.size();
  const std::size_t per_group = items > 2000 ? 20 : 12;
  const std::size_t holders_wanted = std::max<std::size_t>(1, items / per_group);
  const int depth = holders_wanted > 1000 ? 4 : 3;
  // The depth-th root, rounded up, is the number of children per group: 25 holders at depth 3 give
  // 2.92, so 3. At least 2 keeps the random range below from reaching zero.
  const auto fan_out = static_cast<int64_t>(
      std::max(2.0, std::ceil(std::pow(static_cast<double>(holders_wanted), 1.0 / depth))));
  // With the products fixed, the levels below them widen instead.
  const int64_t products = options.products > 0 ? options.products : fan_out;
  // One level is fixed, so the root is taken over the remaining ones: 25 holders under 2 products
  // give the square root of 12.5, so 4.
  const auto fan_out_below =
      options.products > 0
          ? static_cast<int64_t>(std::max(
                2.0, std::ceil(std::pow(static_cast<double>(holders_wanted) / products,
                                        1.0 / (depth - 1)))))
          : fan_out;
  // Indexed by depth, so a tree deeper than four levels needs another list here.
  const std::vector<std::u16string_view>* level_names[] = {&kProducts, &kComponents, &kAreas,
                                                           &kIterations};
  std::vector<int32_t> holders;  // every group below the top level holds items
  // The top-level groups are added with -1 as their parent.
  std::vector<int32_t> level = {-1};
  for (int d = 0; d < depth; ++d) {
    std::vector<int32_t> next;
    for (int32_t parent : level) {
      const int64_t children =
          d == 0 ? products : random.Between(fan_out_below - 1, fan_out_below + 1);
      for (int64_t c = 0; c < std::max<int64_t>(1, children); ++c) {
        const int32_t g = builder.AddGroup(
            parent, NthName(*level_names[d], static_cast<std::size_t>(c)));
        next.push_back(g);
        // Holders are gathered level by level, so second-level groups come before the deeper ones,
        // and groups with subgroups hold items too.
        if (d > 0) holders.push_back(g);
      }
    }
    level = std::move(next);
  }

  // Items in blocks, holder by holder, each item's records right after it.
  std::size_t holder = 0;
  std::size_t in_holder = 0;
  std::size_t offset = 0;
  for (std::size_t k = 0; k < items; ++k) {
    // Spreads the items evenly and never steps back: 10 items over 4 holders fall as 3, 2, 3, 2.
    // With fewer items than holders, some holders are passed over and stay empty.
    const std::size_t wanted = k * holders.size() / items;
    if (wanted != holder) {
      holder = wanted;
      in_holder = 0;
      // A new starting point per group keeps groups from listing the same names in the same order;
      // it changes only together with in_holder, or names within a group could repeat. The first
      // holder keeps offset 0.
      offset = static_cast<std::size_t>(random.Next() % 1000);
    }
    // The record calls below are given no item, so they must follow their own AddItem before the
    // next one.
    builder.AddItem(holders[holder], ItemName(in_holder++, offset));
    for (uint32_t r = 0; r < counts[k].tests; ++r) {
      builder.AddTest(DrawKind(random), test_status.Draw(random));
    }
    for (uint32_t r = 0; r < counts[k].maintenance; ++r) {
      // Drawn in its own statement so that the category takes its random number before the status;
      // as two arguments of one call, their order would be up to the compiler.
      const TextId c = category.Draw(random);
      builder.AddMaintenance(c, maintenance_status.Draw(random));
    }
  }
  return builder.Finish();
}

}  // namespace kiv::model
