// ICollection and IEnumVariant: walking a collection once, first to last.
//
// A collection hands out a fresh enumerator; the enumerator yields one
// variant per element until it reports that nothing was fetched. Elements are
// usually objects, which the walker takes as the interface it expects
// (Variant::AsObject), so an element of the wrong kind is a TypeMismatch.
//
//   COM_RETURN_IF_ERROR(com::ForEach(items.get(), [&](const com::Variant& e) {
//     com::Ref<IRepoItem> item;
//     COM_RETURN_IF_ERROR(e.AsObject(&item));
//     return Count(item);
//   }));
//
// ForEach stops at the first failure of the enumerator or of the body and
// returns it; every element variant is released before the next is fetched.
#ifndef TALLYSCOPE_COM_COLLECTION_H_
#define TALLYSCOPE_COM_COLLECTION_H_

#include <cstddef>
#include <utility>
#include <vector>

#include "com/object.h"
#include "com/ref.h"
#include "com/variant.h"

namespace com {

class IEnumVariant : public IUnknown {
 public:
  static constexpr Guid kIid = Guid::Parse("{00020404-0000-0000-C000-000000000046}");
  static constexpr const char* kName = "IEnumVARIANT";
  using Base = IUnknown;

  // Stores the next element in *element and sets *fetched, or sets *fetched
  // to false at the end (leaving *element empty).
  virtual Status Next(Variant* element, bool* fetched) = 0;

 protected:
  ~IEnumVariant() = default;
};

class ICollection : public IUnknown {
 public:
  static constexpr Guid kIid = Guid::Parse("{6E0C1A37-5B7E-4C52-9A8E-3F1D2C4B5A01}");
  static constexpr const char* kName = "ICollection";
  using Base = IUnknown;

  // A new enumerator positioned before the first element.
  virtual Status NewEnum(Ref<IEnumVariant>* enumerator) = 0;

 protected:
  ~ICollection() = default;
};

template <class Body>
Status ForEach(ICollection* collection, Body&& body) {
  if (!collection) return Status::NoObject("collection");
  Ref<IEnumVariant> enumerator;
  COM_RETURN_IF_ERROR(collection->NewEnum(&enumerator));
  if (!enumerator) return Status::NoObject("enumerator");
  for (;;) {
    Variant element;
    bool fetched = false;
    COM_RETURN_IF_ERROR(enumerator->Next(&element, &fetched));
    if (!fetched) return Status::Ok();
    COM_RETURN_IF_ERROR(body(static_cast<const Variant&>(element)));
  }
}

template <class T, class Body>
Status ForEach(const Ref<T>& collection, Body&& body) {
  return ForEach(static_cast<ICollection*>(collection.get()), std::forward<Body>(body));
}

// A collection over a fixed list of variants, for hosts and tests.
class VectorCollection final : public Object<ICollection> {
 public:
  explicit VectorCollection(std::vector<Variant> elements) : elements_(std::move(elements)) {}
  Status NewEnum(Ref<IEnumVariant>* enumerator) override;

 private:
  class Enumerator;
  std::vector<Variant> elements_;
};

}  // namespace com

#endif  // TALLYSCOPE_COM_COLLECTION_H_
