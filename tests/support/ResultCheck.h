#pragma once

#include "Result.h"

#include <QString>

// For assertions on an operation that can fail: true on success; the error (and its
// detail) kept for the checks that follow, null after a success.
template<typename T> bool succeeded(const Result<T> &result, Error &error)
{
    error = result.error();
    return result.ok();
}

template<typename T> bool succeeded(const Result<T> &result, Error &error, QString &detail)
{
    error = result.error();
    detail = error.detail();
    return result.ok();
}

// The result itself, its error's message (empty after a success) kept in `message`.
template<typename T> Result<T> kept(Result<T> result, QString &message)
{
    message = result.error().localizedDescription();
    return result;
}

// True on success, with the value in `value` (left as it was on failure) and the error's
// message in `message`.
template<typename T> bool succeededWith(const Result<T> &result, T &value)
{
    if (result)
        value = *result;
    return result.ok();
}

template<typename T> bool succeededWith(const Result<T> &result, T &value, QString &message)
{
    message = result.error().localizedDescription();
    return succeededWith(result, value);
}

// The value on success, else an empty one; the error (null after a success) kept in `error`.
template<typename T> T taken(Result<T> result, Error &error)
{
    error = result.error();
    return result ? std::move(result).value() : T {};
}
