#include "mss/template_record.h"

#include "tests/support/library.h"

namespace ksr {
namespace {

TEST(Templates, KeepACallersBytesAndRefuseBadArguments) {
    const test::Library library;
    const Bytes data{1, 2, 3};
    KsrHandle handle = 0;
    EXPECT_STATUS(13, ::ksrTemplateCreate(nullptr, data.data(), 3));
    EXPECT_STATUS(40, ::ksrTemplateCreate(&handle, nullptr, 3));
    EXPECT_STATUS(17, ::ksrTemplateCreate(&handle, data.data(), 0));
    ASSERT_OK(::ksrTemplateCreate(&handle, data.data(), 3));
    EXPECT_OK(::ksrTemplateSetFinger(handle, 77));
    EXPECT_EQ(::ksrTemplateGetFinger(handle), 77u);
    EXPECT_EQ(::ksrTemplateGetType(handle), 1u);
    EXPECT_EQ(::ksrTemplateGetDataSize(handle), 3u);

    Bytes buffer(4, 9);
    EXPECT_STATUS(4, ::ksrTemplateGetData(library.client, buffer.data(), 2));
    EXPECT_STATUS(40, ::ksrTemplateGetData(handle, nullptr, 2));
    EXPECT_STATUS(17, ::ksrTemplateGetData(handle, buffer.data(), 0));
    EXPECT_STATUS(17, ::ksrTemplateGetData(handle, buffer.data(), 4));
    EXPECT_OK(::ksrTemplateGetData(handle, buffer.data(), 2));
    EXPECT_EQ(buffer, (Bytes{1, 2, 9, 9}));

    EXPECT_OK(::ksrHandleDestroy(handle));
    EXPECT_EQ(::ksrTemplateGetFinger(handle), 0u);
    EXPECT_STATUS(4, ::ksrTemplateSetFinger(handle, 1));
}

TEST(Templates, TheByteFormHasItsLayoutAndIsCheckedWhenRead) {
    TemplateRecord record(Bytes(100, 0xAB), TemplateType::M3);
    EXPECT_EQ(ksrTemplateSerialize(record).size(), 156u);
    record.userId = 6;
    record.finger = 7;
    record.finished = true;
    record.features = 8;
    record.extra = {1, 2};

    ByteWriter layout;
    layout.u32(152).text("NTPL").u32(100).u32(5).u32(6).u32(7).u16(1).u16(1).u32(8);
    layout.u32(156).u32(0).u32(2).fill(12).fill(100, 0xAB).u32(2).u8(1).u8(2);
    const Bytes bytes = layout.take();
    EXPECT_EQ(ksrTemplateSerialize(record), bytes);
    EXPECT_EQ(ksrTemplateSerialize(**ksrTemplateDeserialize(bytes)), bytes);

    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_STATUS(17, ksrTemplateDeserialize(ByteView(bytes).first(length))) << length;
    }
    for (const size_t field : {0, 4, 8, 156}) {
        Bytes damaged = bytes;
        storeU32(damaged, field, 0xFFFFFFF0);
        EXPECT_STATUS(17, ksrTemplateDeserialize(damaged)) << field;
    }
}

}  // namespace
}  // namespace ksr
