#pragma once
// A passkey: `void begin_prepaint(Badge<Div>, …)` can be called only from inside `Div`, because
// only `T` can make a `Badge<T>` (its constructor is private to `T`). Members that only the toolkit
// calls take one, so what a view may call is what its completion list shows. Call them with `{}`.
namespace base {

template <class T>
class Badge {
    friend T;
    constexpr Badge() = default;

public:
    Badge(const Badge&) = delete;
    Badge& operator=(const Badge&) = delete;
};

}  // namespace base
