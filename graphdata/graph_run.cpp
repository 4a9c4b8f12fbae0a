#include "graphdata/graph_run.h"

#include "graphdata/graph_table.h"
#include "graphdata/module_state.h"
#include "graphdata/walk.h"

namespace graphdata {
namespace {

using com::Ref;
using com::Status;

void SizeFor(const com::Text& Source) {
  if (Source == u"Tests") {
    GraphRows() = 5;
    GraphColumns() = 6;
  } else {
    GraphRows() = 4;
    GraphColumns() = 3;
  }
}

// Asks `repository` for its current group and walks it; the group is
// released when the walk ends.
Status WalkCurrentGroup(const Ref<host::IRepository>& repository, const com::Text& Source) {
  Ref<com::IUnknown> current;
  COM_RETURN_IF_ERROR(repository->CurrentGroup(&current));
  Ref<host::IRepoGroup> group;
  Status s = com::Cast(current, &group, "Repository.CurrentGroup gave no RepoGroup");
  if (s.Is(com::code::kNoObject)) return Status::NoObject("the host has no current group");
  COM_RETURN_IF_ERROR(s);
  return WalkGroup(group, GraphArr(), Source);
}

// Draws through a reference of its own, so the view stays alive for the
// call whatever the drawing does to the module state.
Status Draw(Ref<view::IUserControl1> control, com::Text& Source) {
  COM_RETURN_IF_ERROR(com::Require(control, "no graph view to draw into"));
  return control->Plotize(GraphArr(), Source);
}

}  // namespace

Status ShowGraph(Ref<host::IRepository>& Repository, com::Text& Source) {
  GraphRepository() = Repository;
  SizeFor(Source);
  COM_RETURN_IF_ERROR(LabelGraphArr(Source, GraphArr()));
  COM_RETURN_IF_ERROR(ClearGraphArr(GraphArr()));
  COM_RETURN_IF_ERROR(com::Require(Repository, "ShowGraph: no repository"));
  COM_RETURN_IF_ERROR(WalkCurrentGroup(Repository, Source));
  return Draw(GraphControl(), Source);
}

Status RefreshGraph(const Ref<view::IUserControl1>& pressed_view, com::Text& GraphSource) {
  if (GraphSource == u"Tests" || GraphSource == u"Maintenance") {
    SizeFor(GraphSource);
    COM_RETURN_IF_ERROR(LabelGraphArr(GraphSource, GraphArr()));
  }
  COM_RETURN_IF_ERROR(ClearGraphArr(GraphArr()));
  // Held for the whole refresh: a host that drops its repository meanwhile
  // must not take it from under the walk.
  const Ref<host::IRepository> repository = GraphRepository();
  COM_RETURN_IF_ERROR(
      com::Require(repository, "refresh before any report run: there is no repository"));
  COM_RETURN_IF_ERROR(WalkCurrentGroup(repository, GraphSource));
  return Draw(pressed_view ? pressed_view : GraphControl(), GraphSource);
}

}  // namespace graphdata
