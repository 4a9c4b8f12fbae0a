// ItemStretches: a set of item ids as stretches of consecutive ids, as the
// lists of tests read the records of a group's items (the stores key their
// records by item, so a stretch is one range of the key), and the cut of
// such a set into parts of about equal size for reading on helpers.
//
// Both stores (file_lists.h, server_lists.h) find their items their own
// way; what they do with the ids is this, once.
#ifndef TALLYSCOPE_KIV_STORE_ITEM_STRETCHES_H_
#define TALLYSCOPE_KIV_STORE_ITEM_STRETCHES_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace kiv::store {

// Stretches (first, last), both ends within, in increasing order.
using ItemStretches = std::vector<std::pair<int64_t, int64_t>>;

// The stretches that hold exactly `ids` (in any order, repeats allowed).
ItemStretches StretchesOf(std::vector<int64_t> ids);

// How many ids `stretches` span.
int64_t SpanOf(const ItemStretches& stretches);

// `stretches` cut into `n` parts of about equal span, in order; `n` > 0.
std::vector<ItemStretches> CutIntoParts(const ItemStretches& stretches, std::size_t n);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_ITEM_STRETCHES_H_
