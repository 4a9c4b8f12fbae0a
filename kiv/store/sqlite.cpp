#include "kiv/store/sqlite.h"

#include <cstring>

namespace kiv::store {

com::Status SqliteStatus(int rc, sqlite3* db, const std::string& file, std::string_view doing) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  std::string detail = file + ": ";
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      detail += "damaged: ";
      break;
    default:
      break;
  }
  detail += std::string(doing) + ": " + message;
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // "no such table", "no such column": not our schema
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
      return com::Status::InvalidData(detail);
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
      return com::Status::IoError(detail);
    case SQLITE_NOMEM:
      return com::Status::OutOfMemory(detail);
    default:
      return com::Status::Failed(detail);
  }
}

com::Status Database::Open(const std::string& file, int flags) {
  Close();
  file_ = file;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    com::Status s = SqliteStatus(rc, db_, file_, "opening");
    Close();
    return s;
  }
  sqlite3_extended_result_codes(db_, 1);
  return com::Status::Ok();
}

com::Status Database::Close() {
  if (!db_) return com::Status::Ok();
  const int rc = sqlite3_close(db_);
  com::Status s = rc == SQLITE_OK ? com::Status::Ok() : SqliteStatus(rc, db_, file_, "closing");
  if (rc != SQLITE_OK) sqlite3_close_v2(db_);  // statements are ours and already gone
  db_ = nullptr;
  return s;
}

com::Status Database::Execute(const char* sql, std::string_view doing) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  sqlite3_free(error);  // the same text as sqlite3_errmsg, which SqliteStatus reads
  if (rc != SQLITE_OK) return SqliteStatus(rc, db_, file_, doing);
  return com::Status::Ok();
}

com::Status Statement::Prepare(Database& db, const char* sql, std::string_view doing) {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  db_ = db.handle();
  file_ = db.file();
  doing_ = doing;
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr);
  if (rc != SQLITE_OK) return SqliteStatus(rc, db_, file_, doing_);
  return com::Status::Ok();
}

void Statement::BindText(int i, const com::Text& text) {
  if (text.is_null()) {
    sqlite3_bind_null(statement_, i);
    return;
  }
  const std::string utf8 = text.ToUtf8();
  sqlite3_bind_text64(statement_, i, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

com::Status Statement::Step(bool* row) {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) {
    *row = true;
    return com::Status::Ok();
  }
  *row = false;
  if (rc == SQLITE_DONE) return com::Status::Ok();
  return SqliteStatus(rc, db_, file_, doing_);
}

com::Status Statement::Run() {
  bool row = false;
  com::Status s = Step(&row);
  sqlite3_reset(statement_);
  return s;
}

com::Text Statement::Text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return com::Text();
  const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int bytes = sqlite3_column_bytes(statement_, column);
  return com::Text::FromUtf8(std::string_view(chars ? chars : "", static_cast<std::size_t>(bytes)));
}

std::size_t DecodeUtf8(std::string_view utf8, char16_t* const out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  char16_t* at = out;
  std::size_t i = 0;
  for (;;) {
    // Plain ASCII, eight bytes at a time.
    while (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080u) break;
      for (int k = 0; k < 8; ++k) at[k] = bytes[i + k];
      at += 8;
      i += 8;
    }
    if (i == size) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      *at++ = lead;
      ++i;
      continue;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    char32_t c = lead & (0x7F >> length);
    bool good = length >= 2 && length <= 4 && (lead & (0x80 >> length)) == 0 && i + length <= size;
    for (int k = 1; good && k < length; ++k) {
      good = (bytes[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!good || c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return kMalformed;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      *at++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *at++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *at++ = static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(length);
  }
  return static_cast<std::size_t>(at - out);
}

void Statement::AppendText(int column, std::u16string* chars) const {
  const std::string_view utf8 = Utf8(column);
  if (!utf8.data()) return;
  // Well-formed UTF-8 is decoded here, straight into *chars (never more
  // units than bytes); anything else goes to Text::FromUtf8, whose
  // replacement of malformed bytes is the rule.
  const std::size_t start = chars->size();
  chars->resize(start + utf8.size());
  const std::size_t units = DecodeUtf8(utf8, chars->data() + start);
  if (units == kMalformed) {
    chars->resize(start);
    chars->append(com::Text::FromUtf8(utf8).view());
    return;
  }
  chars->resize(start + units);
}

}  // namespace kiv::store
