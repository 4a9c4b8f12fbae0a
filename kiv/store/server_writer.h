// Writing a repository's contents to a PostgreSQL server (server_schema.h),
// within the caller's transaction: the texts, groups, items and records of
// `contents` (contents.h) as the rows of repository `id`, numbered in walk order as a file
// numbers them, each table in one binary COPY. The repository's row and
// the removal of what was there before are the caller's (server
// repository), which knows what the transaction is for.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_
#define TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_

#include <cstdint>
#include <vector>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/postgres.h"

namespace kiv::store {

// *item_ids, when given, is set to the id each item got (by index).
com::Status WriteServerContents(PgConnection& connection, int64_t id, const Contents& contents,
                                std::vector<int64_t>* item_ids = nullptr);

// The parts of it, for a repository changed in place: the texts `texts`
// of the contents as rows of ids `text_ids` (by text id); the groups,
// items and records, numbered in walk order from 1, their texts by
// `text_ids`.
com::Status WriteServerTexts(PgConnection& connection, int64_t id, const Contents& contents,
                             const std::vector<model::TextId>& texts,
                             const std::vector<int64_t>& text_ids);
com::Status WriteServerTree(PgConnection& connection, int64_t id, const Contents& contents,
                            const std::vector<int64_t>& text_ids, std::vector<int64_t>* item_ids);

// The repository's own name for its row: the text, and the exact bytes when
// the text column cannot hold them (both empty for the null text).
struct StoredText {
  bool null = true;
  std::string text;
  std::string exact;  // "" when `text` holds the text exactly
};
StoredText StoreText(const com::Text& text);
// The same for a text given as UTF-8 (never the null text).
StoredText StoreUtf8(std::string_view utf8);
// Writes a text as its two columns of a row being copied in: text, exact.
void PutStored(CopyWriter& out, const StoredText& stored);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_
