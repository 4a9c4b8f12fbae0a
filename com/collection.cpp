/*
 * Walks a fixed list of variants by index; every NewEnum call gives an enumerator with its own
 * position, so walks do not disturb each other.
 */
#include "com/collection.h"

namespace com {

class VectorCollection::Enumerator final : public Object<IEnumVariant> {
 public:
  explicit Enumerator(Ref<VectorCollection> owner) : owner_(std::move(owner)) {}
  Status Next(Variant* element, bool* fetched) override {
    if (next_ >= owner_->elements_.size()) {
      *element = Variant();
      *fetched = false;
      return Status::Ok();
    }
    *element = owner_->elements_[next_++];
    *fetched = true;
    return Status::Ok();
  }

 private:
  // Keeps the elements alive while a walk lasts, even if the caller drops the collection.
  Ref<VectorCollection> owner_;
  std::size_t next_ = 0;
};

Status VectorCollection::NewEnum(Ref<IEnumVariant>* enumerator) {
  *enumerator = Make<Enumerator, IEnumVariant>(Ref<VectorCollection>::Share(this));
  return Status::Ok();
}

}  // namespace com
