// The symbol list: one quote registration for a comma-separated list of codes.
#ifndef NQSERVICE_SYMBOL_QUOTE_LIST_H_
#define NQSERVICE_SYMBOL_QUOTE_LIST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/checked.h"
#include "nqservice/symbol.h"
#include "symbol/symbol.h"

namespace NQService {

// Splits `text` at every `delimiter`. A piece that ends at a delimiter is kept when it is not
// empty or when `keep_empty` is set; the piece after the last delimiter (the whole text when
// there is none) is kept only when it is not empty.
std::vector<std::string> SplitString(const std::string& text, char delimiter, bool keep_empty);

// CNQQuoteList implements INQQuoteList: the codes are registered with the proxy as one quote
// registration (Register), and each code that the proxy can open gets one symbol object.
//
// Ownership: owned by the host (Release). Owns its symbols; symbols handed out by FindByCode and
// GetAt stay the list's. Views over its symbols must be released before the list.
//
// Threads: not thread-safe; one thread uses a list at a time.
class CNQQuoteList final : public INQQuoteList {
 public:
  CNQQuoteList();
  CNQQuoteList(const CNQQuoteList&) = delete;
  CNQQuoteList& operator=(const CNQQuoteList&) = delete;

  // Takes the codes and the client identity; 1 on success.
  std::int32_t Init(const char* codes, const std::string& identity);

  // INQQuoteList, in slot order.
  void Release() override;
  std::int32_t GetCount() override;
  INQSymbol* FindByCode(const char* code) override;
  INQSymbol* GetAt(std::int32_t index) override;
  // Re-registers the new codes at the proxy, opens a symbol for each item of the new list that
  // the current list lacks (appended in order), then destroys, for each item of the current list
  // that the new list lacks, the first symbol opened with that item. Items are compared as whole
  // texts, and a symbol is matched by the item it was opened with, not by IsCode (which, for a
  // symbol with a second code, accepts only that one).
  //
  // All or nothing: when memory runs out, the list keeps its codes and symbols and the proxy's
  // registration stays on the current codes. What can fail without the proxy is done before it is
  // told; a failure while opening the new symbols drops the ones already opened and re-registers
  // the current codes.
  void Update(const char* codes) override;
  void Register() override;
  std::int32_t Unregister() override;
  // Removes the registration at the proxy (also when it is -1). Last slot of the table.
  virtual ~CNQQuoteList();

  std::int32_t registration() const { return registration_; }
  const std::string& codes() const { return codes_; }

 private:
  // One symbol and the item of the code list it was opened with.
  struct Entry {
    std::unique_ptr<CNQSymbol, ReleaseHostObject> symbol;  // owned, never null
    std::string code;
  };

  // Opens `code` and appends its symbol; a code the proxy cannot open gets none. Throws
  // std::bad_alloc, and then appends nothing (a handle already opened is released).
  void AppendSymbol(const std::string& code);

  std::string identity_;
  std::int32_t registration_ = -1;  // from NQAddQuote; -1 while not registered
  std::string codes_;
  std::vector<Entry> symbols_;  // in order of creation
};

}  // namespace NQService

#endif  // NQSERVICE_SYMBOL_QUOTE_LIST_H_
