// Arbitrary bytes through the strict JSON reader, as a whole document and as a record, so the
// value, record and error paths all see malformed input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_reader.h"

// Returns 0 for accepted and rejected input alike; a finding shows as an abort or a crash.
// Rejecting input is fine, but each error has to say where in the text it arose.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = kestran::parse_json_document(text);
    if (!document && !document.error().has_position()) std::abort();

    // A fresh reader over the same bytes, so the record pass starts at the beginning whatever the
    // document pass made of them.
    kestran::JsonReader reader(text);
    auto record = reader.read_record("struct Probe", {{"a", true}, {"b", false}, {"c", false}},
                                     [&](std::size_t index) -> kestran::JsonResult<void> {
                                         // Each case drives a different path: a string, an
                                         // unsigned 64-bit number, and a value of any kind that is
                                         // skipped. The lambda shares the reader by reference, so
                                         // it continues at the position read_record has reached.
                                         switch (index) {
                                             case 0:
                                                 KESTRAN_TRY_VOID(reader.read_string());
                                                 return {};
                                             case 1:
                                                 KESTRAN_TRY_VOID(reader.read_u64());
                                                 return {};
                                             default:
                                                 return reader.skip_value();
                                         }
                                     });
    if (record) {
        // Trailing text after the record may be accepted or refused; the call is made only to run
        // that check, so its result is dropped.
        auto end = reader.finish();
        (void)end;
    } else if (!record.error().has_position()) {
        std::abort();
    }
    return 0;
}
