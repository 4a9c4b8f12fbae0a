#include "kiv/store/store.h"

#include <sys/stat.h>

#include <utility>

#include "com/atomic_file.h"
#include "kiv/store/file_records.h"
#include "kiv/store/tree_reader.h"
#include "kiv/store/writer.h"

namespace kiv::store {

com::Status OpenRepository(const std::string& file, std::shared_ptr<const model::Model>* model) {
  return OpenRepository(file, ReadOptions{}, model);
}

com::Status OpenRepository(const std::string& file, const ReadOptions& options,
                           std::shared_ptr<const model::Model>* model) {
  model->reset();
  FileFacts facts;
  COM_RETURN_IF_ERROR(CheckHeader(file, &facts));
  std::unique_ptr<ReadConnections> connections;
  COM_RETURN_IF_ERROR(ReadConnections::Open(file, facts, options, &connections));
  Tree tree;
  tree.index.file_size = facts.size;
  COM_RETURN_IF_ERROR(connections->Read([&] {
    COM_RETURN_IF_ERROR(CheckSchema(connections->main().db()));
    return ReadTree(*connections, &tree);
  }));
  tree.parts.source = MakeFileRecords(std::move(connections), std::move(tree.index));
  *model = std::make_shared<const model::Model>(std::move(tree.parts));
  return com::Status::Ok();
}

com::Status WriteRepository(const model::Model& model, const std::string& file,
                            const WriteOptions& options) {
  std::unique_ptr<Contents> contents;
  COM_RETURN_IF_ERROR(ContentsOf(model, &contents));
  return WriteRepository(*contents, file, options);
}

com::Status WriteRepository(const Contents& contents, const std::string& file,
                            const WriteOptions& options) {
  // Refused before anything is built; a link that leads nowhere yet is no
  // repository that exists (the rename refuses one that appears later).
  struct stat st {};
  if (!options.overwrite && ::stat(file.c_str(), &st) == 0) {
    return com::Status::InvalidArgument(file + ": exists already; not replaced");
  }
  std::unique_ptr<com::AtomicFile> out;
  COM_RETURN_IF_ERROR(com::AtomicFile::Begin(file, {.replace_existing = options.overwrite}, &out));
  Database db;
  COM_RETURN_IF_ERROR(
      db.Open(out->temporary_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, file));
  COM_RETURN_IF_ERROR(WriteContents(db, contents));
  COM_RETURN_IF_ERROR(db.Close());
  return out->Commit();
}

}  // namespace kiv::store
