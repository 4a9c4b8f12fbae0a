// The host's repository objects, as the add-in calls them.
//
// The host (Kiv) owns the repository: a tree of groups whose items carry test
// records and maintenance records. The add-in reaches it only through these
// interfaces, each call returning a status; a host failure is passed on
// unchanged by every caller. Collections are com::ICollection, walked once,
// first to last, with elements taken as the interface named below (an element
// of another kind is a TypeMismatch for the walker, never a crash).
//
// Objects are counted references: the add-in may keep the Repository (and a
// view the host made) beyond the call that handed it over, so the host keeps
// every object usable, or at least safe to release, for as long as a
// reference to it lives.
#ifndef TALLYSCOPE_HOST_REPOSITORY_H_
#define TALLYSCOPE_HOST_REPOSITORY_H_

#include <cstdint>

#include "com/collection.h"
#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"

namespace host {

class IRepository : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{7D1C5A20-3E4B-4F6A-9B1C-2D3E4F5A6B70}");
  static constexpr const char* kName = "Repository";
  using Base = com::IUnknown;

  // Whether the host has a current item: *result is 0 when it has none. The
  // host may store the item in *item, the caller's variable, which the caller
  // empties before the call.
  virtual com::Status CurrentItem(com::Ref<com::IUnknown>* item, int32_t* result) = 0;
  // The group the host's user works in: a RepoGroup, or no object.
  virtual com::Status CurrentGroup(com::Ref<com::IUnknown>* group) = 0;
  // Opens a window titled `title` holding a new control of class `class_id`
  // and returns the control (or no object).
  virtual com::Status AddView(const com::Text& title, const com::Text& class_id,
                              com::Ref<com::IUnknown>* view) = 0;

 protected:
  ~IRepository() = default;
};

class IRepoGroup : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{7D1C5A21-3E4B-4F6A-9B1C-2D3E4F5A6B70}");
  static constexpr const char* kName = "RepoGroup";
  using Base = com::IUnknown;

  // The direct sub-groups, each a RepoGroup, in the host's order.
  virtual com::Status Groups(com::Ref<com::ICollection>* groups) = 0;
  // The group's own items, each a RepoItem, in the host's order.
  virtual com::Status Items(com::Ref<com::ICollection>* items) = 0;

 protected:
  ~IRepoGroup() = default;
};

class IRepoItem : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{7D1C5A22-3E4B-4F6A-9B1C-2D3E4F5A6B70}");
  static constexpr const char* kName = "RepoItem";
  using Base = com::IUnknown;

  // Each a MaintenanceRecord.
  virtual com::Status MaintenanceRecords(com::Ref<com::ICollection>* records) = 0;
  // Each a TestRecord.
  virtual com::Status Tests(com::Ref<com::ICollection>* records) = 0;

 protected:
  ~IRepoItem() = default;
};

class ITestRecord : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{7D1C5A23-3E4B-4F6A-9B1C-2D3E4F5A6B70}");
  static constexpr const char* kName = "TestRecord";
  using Base = com::IUnknown;

  // The test kind; the same on every read.
  virtual com::Status Kind(int32_t* kind) = 0;
  virtual com::Status Status(com::Text* status) = 0;

 protected:
  ~ITestRecord() = default;
};

class IMaintenanceRecord : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{7D1C5A24-3E4B-4F6A-9B1C-2D3E4F5A6B70}");
  static constexpr const char* kName = "MaintenanceRecord";
  using Base = com::IUnknown;

  // The record's type ("Defect", "Change", ...).
  virtual com::Status Category(com::Text* category) = 0;
  virtual com::Status Status(com::Text* status) = 0;

 protected:
  ~IMaintenanceRecord() = default;
};

}  // namespace host

#endif  // TALLYSCOPE_HOST_REPOSITORY_H_
