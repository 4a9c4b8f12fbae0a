// Writing a repository's contents to a PostgreSQL server (server_schema.h),
// within the caller's transaction: the texts, groups, items and records of
// `contents` (contents.h) as the rows of repository `id`, numbered in walk order as a file
// numbers them, each table in one binary COPY. The repository's row and
// the removal of what was there before are the caller's (server
// repository), which knows what the transaction is for.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_
#define TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_

#include <cstdint>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/postgres.h"

namespace kiv::store {

com::Status WriteServerContents(PgConnection& connection, int64_t id, const Contents& contents);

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

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_WRITER_H_
