#pragma once
#include <qub/export.h>
#include <exception>
#include <string>

namespace qub {

// Base of every error the image layer reports; the message is UTF-8.
class QUB_EXPORT LibException : public std::exception {
 public:
  explicit LibException(std::string message);
  ~LibException() override;
  const char* what() const noexcept override;
  const std::string& GetMessageText() const noexcept { return message; }

 protected:
  std::string message;
};

// Misuse or a refusal worded by the system itself.
class QUB_EXPORT InternalException : public LibException {
 public:
  explicit InternalException(std::string message);
  ~InternalException() override;
};

// Every file error; the message starts with the file name.
class QUB_EXPORT IOException : public LibException {
 public:
  explicit IOException(std::string message);
  ~IOException() override;
};

}  // namespace qub
