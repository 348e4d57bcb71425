// The containers of exported templates, as they come and with a right MAC behind them.
#include "fuzz/fuzzer.h"
#include "ksr/workflows/transfer.h"
#include "scs/security/sealing.h"

namespace ksr::fuzz {
namespace {

// The trailer is a u16 tag, a u16 size and the MAC: 2 + 2 + 32 = 36 bytes.
constexpr uint16_t kMacTag = 2;
constexpr uint16_t kMacSize = 32;

}  // namespace

std::vector<Bytes> seeds() {
    TemplateRecord record(Bytes(40, 0x3C));
    record.finger = 2;
    const Bytes whole = copyOf(*ksrExContainerWrite(record, {4, 30, 14}));
    // The second seed lacks that trailer, because run() appends one with a MAC computed over the
    // input.
    return {whole, copyOf(ByteView(whole).first(whole.size() - 4 - kMacSize))};
}

void run(ByteView input) {
    palTolerate(ksrExContainerRead(input));
    if (input.empty()) return;
    const SecretBytes mac = *scsSharedSecretComputeMac(input);
    const Result<TemplatePtr> read =
        ksrExContainerRead(ByteWriter().bytes(input).u16(kMacTag).u16(kMacSize).bytes(mac).take());
    if (!read.ok()) return;

    // Written again with empty sensor details, so only the data, finger and features are compared,
    // not the whole container.
    const TemplatePtr again = *ksrExContainerRead(*ksrExContainerWrite(**read, {}));
    require(again->data == (*read)->data && again->finger == (*read)->finger && again->features == (*read)->features);
}

}  // namespace ksr::fuzz
