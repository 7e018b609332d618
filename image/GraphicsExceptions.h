// The one family of errors that every reader and writer throws. Each class
// carries only its fixed message; the classes differ in type so that a caller
// can catch one kind of failure. The front end catches them all through
// std::exception and prints what() unchanged.
#pragma once

#include <stdexcept>
#include <string>

class EGraphicsException : public std::logic_error {
public:
    explicit EGraphicsException(const std::string& message) : std::logic_error(message) {}
};

// A progress callback asked the reader to stop.
class EGraphicsAbort : public EGraphicsException {
public:
    explicit EGraphicsAbort(const std::string& message) : EGraphicsException(message) {}
};

// Bitmap file faults, from the most basic (the file cannot be read) to the
// most specific (a valid file in a format we do not handle).
class EBmpFileReadError : public EGraphicsException {
public:
    explicit EBmpFileReadError(const std::string& message) : EGraphicsException(message) {}
};

class EBmpNotABmpFile : public EGraphicsException {
public:
    explicit EBmpNotABmpFile(const std::string& message) : EGraphicsException(message) {}
};

class EBmpCorruptFile : public EGraphicsException {
public:
    explicit EBmpCorruptFile(const std::string& message) : EGraphicsException(message) {}
};

class EBmpNotSupported : public EGraphicsException {
public:
    explicit EBmpNotSupported(const std::string& message) : EGraphicsException(message) {}
};

// Raster faults.
class EInvalidBitCount : public EGraphicsException {
public:
    explicit EInvalidBitCount(const std::string& message) : EGraphicsException(message) {}
};

class ESubscriptOutOfRange : public EGraphicsException {
public:
    explicit ESubscriptOutOfRange(const std::string& message) : EGraphicsException(message) {}
};

// Every PNG fault, reading or writing; the message tells which.
class EPngError : public EGraphicsException {
public:
    explicit EPngError(const std::string& message) : EGraphicsException(message) {}
};
