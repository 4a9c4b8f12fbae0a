#include "graphdata/graph_run.h"

#include "graphdata/graph_table.h"
#include "graphdata/module_state.h"
#include "graphdata/report_kinds.h"
#include "graphdata/walk.h"

namespace graphdata {
namespace {

using com::Ref;
using com::Status;

struct Size {
  int16_t rows;
  int16_t columns;
};

Size SizeOf(const com::Text& Source) {
  if (Source == kTestsReport) return {5, 6};
  return {4, 3};
}

// Puts GraphRows and GraphColumns back as they were when it goes.
class KeepSize {
 public:
  KeepSize() : saved_{GraphRows(), GraphColumns()} {}
  ~KeepSize() {
    GraphRows() = saved_.rows;
    GraphColumns() = saved_.columns;
  }
  KeepSize(const KeepSize&) = delete;
  KeepSize& operator=(const KeepSize&) = delete;

 private:
  Size saved_;
};

// Asks `repository` for its current group and walks it; the group is
// released when the walk ends.
Status WalkCurrentGroup(const Ref<host::IRepository>& repository, const com::Text& Source,
                        com::SafeArray& table) {
  Ref<com::IUnknown> current;
  COM_RETURN_IF_ERROR(repository->CurrentGroup(&current));
  Ref<host::IRepoGroup> group;
  Status s = com::Cast(current, &group, "Repository.CurrentGroup gave no RepoGroup");
  if (s.Is(com::code::kNoObject)) return Status::NoObject("the host has no current group");
  COM_RETURN_IF_ERROR(s);
  return WalkGroup(group, table, Source);
}

// Draws through a reference of its own, so the view stays alive for the
// call whatever the drawing does to the module state.
Status Draw(Ref<IUserControl1> control, com::Text& Source, com::SafeArray& table) {
  COM_RETURN_IF_ERROR(com::Require(control, "no graph view to draw into"));
  return control->Plotize(table, Source);
}

// Tells `view` (when it keeps it) the report kind this run sized and labelled
// the table for.
Status KeepRunSource(const Ref<IUserControl1>& view, const com::Text& Source) {
  Ref<IReportRunTarget> target;
  if (!view || !view.As(&target).ok()) return Status::Ok();
  return target->SetRunSource(Source);
}

// The report kind `view` is sized and labelled by as an older view: the one
// its run prepared, which its drawing shows as well unless the run failed
// before it drew; a view that keeps none goes by its drawing's.
Status OwnKind(const Ref<IUserControl1>& view, const com::Text& GraphSource, com::Text* kind) {
  *kind = GraphSource;
  Ref<IReportRunTarget> target;
  if (!view.As(&target).ok()) return Status::Ok();
  com::Text run_source;
  COM_RETURN_IF_ERROR(target->GetRunSource(&run_source));
  if (!run_source.empty()) *kind = std::move(run_source);
  return Status::Ok();
}

}  // namespace

Status ShowGraph(Ref<host::IRepository>& Repository, com::Text& Source) {
  GraphRepository() = Repository;
  const Size size = SizeOf(Source);
  GraphRows() = size.rows;
  GraphColumns() = size.columns;
  COM_RETURN_IF_ERROR(LabelGraphArr(Source, GraphArr()));
  COM_RETURN_IF_ERROR(ClearGraphArr(GraphArr()));
  COM_RETURN_IF_ERROR(KeepRunSource(GraphControl(), Source));
  COM_RETURN_IF_ERROR(com::Require(Repository, "ShowGraph: no repository"));
  COM_RETURN_IF_ERROR(WalkCurrentGroup(Repository, Source, GraphArr()));
  return Draw(GraphControl(), Source, GraphArr());
}

Status RefreshGraph(const Ref<IUserControl1>& pressed_view, com::Text& GraphSource) {
  const Ref<IUserControl1>& latest = GraphControl();
  if (!pressed_view || !latest || pressed_view == latest) {
    // The latest view (or no view to tell it from): the shared table, with
    // the size and labels of the latest run.
    COM_RETURN_IF_ERROR(ClearGraphArr(GraphArr()));
    // Held for the whole refresh: a host that drops its repository meanwhile
    // must not take it from under the walk.
    const Ref<host::IRepository> repository = GraphRepository();
    COM_RETURN_IF_ERROR(
        com::Require(repository, "refresh before any report run: there is no repository"));
    COM_RETURN_IF_ERROR(WalkCurrentGroup(repository, GraphSource, GraphArr()));
    return Draw(pressed_view ? pressed_view : latest, GraphSource, GraphArr());
  }
  // An older view: counted in a table of its own, sized and labelled for
  // its own report kind (a kind that is neither report has no labels), and
  // drawn with that size; counted and titled by its GraphSource, as the
  // latest view would be. The shared table and size stay as the latest run
  // left them, so that the latest view and the next click see no trace of
  // this refresh.
  com::Text kind;
  COM_RETURN_IF_ERROR(OwnKind(pressed_view, GraphSource, &kind));
  com::SafeArray table{{0, 30}, {0, 30}};
  const KeepSize keep;
  const Size size = SizeOf(kind);
  GraphRows() = size.rows;
  GraphColumns() = size.columns;
  COM_RETURN_IF_ERROR(LabelGraphArr(kind, table));
  COM_RETURN_IF_ERROR(ClearGraphArr(table));
  const Ref<host::IRepository> repository = GraphRepository();
  COM_RETURN_IF_ERROR(
      com::Require(repository, "refresh before any report run: there is no repository"));
  COM_RETURN_IF_ERROR(WalkCurrentGroup(repository, GraphSource, table));
  return Draw(pressed_view, GraphSource, table);
}

}  // namespace graphdata
