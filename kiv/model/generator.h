// Sample repositories, deterministic from a seed: the demo people try the
// host with, and large ones the benchmarks measure.
//
// The shape is that of a real test department: products > components >
// areas (and iterations below them in large repositories), items named after
// features and what is checked of them, test records of the five kinds that
// reports draw with every listed status, and maintenance records of every
// category and status. A small share of texts is what real data also holds
// and reports must cope with: the empty status, a missing (null) one, texts
// no code table lists ("Blocked", "pass", "Enhancement", ...), and test
// records of kind 0 or 6, which are counted but not drawn. No record has a
// kind that would stop a report (below -1 or above 29).
//
// The same options give the same repository, record for record, on every
// machine: the generator uses its own random numbers, not the library's
// distributions.
#ifndef TALLYSCOPE_KIV_MODEL_GENERATOR_H_
#define TALLYSCOPE_KIV_MODEL_GENERATOR_H_

#include <cstdint>
#include <memory>

#include "com/text.h"
#include "kiv/model/model.h"

namespace kiv::model {

struct GeneratorOptions {
  uint64_t seed = 1;
  int64_t tests = 0;             // test records in all
  int64_t maintenance = 0;       // maintenance records in all
  int32_t tests_per_item = 13;   // on average
  // Top-level groups (products). 0 lets the size decide, more products for
  // larger repositories; a fixed number keeps each product's share of the
  // records the same at every size, as benchmarks that report over one
  // product need to compare sizes.
  int32_t products = 0;
  com::Text name;
};

// A few hundred items and a few thousand records.
GeneratorOptions DemoOptions(uint64_t seed = 1);
// `tests` test records and as many maintenance records, about thirty of
// each per item.
GeneratorOptions LargeOptions(int64_t tests, uint64_t seed = 1);

// Records are counted in 32 bits; asking for more than 2^31 of either kind is
// not supported (the result is unspecified).
std::unique_ptr<Model> GenerateRepository(const GeneratorOptions& options);

}  // namespace kiv::model

#endif  // TALLYSCOPE_KIV_MODEL_GENERATOR_H_
