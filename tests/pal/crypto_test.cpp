// Published vectors. The same tables run against libcrypto natively and against CryptoAPI on Windows.
#include "ksr/crypto.h"
#include "pal/crypto/checksum.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/mod_exp.h"
#include "pal/crypto/protected_secret.h"
#include "pal/crypto/random.h"
#include "pal/platform.h"
#include "tests/pal/hex.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

struct CipherVector {
    const char* source;
    PalCryptoAlgorithm algorithm;
    std::string_view key, iv, plain, cipher, ivAfter;
};

constexpr std::string_view kFipsPlain = "00112233445566778899AABBCCDDEEFF";
constexpr std::string_view kNistKey128 = "2B7E151628AED2A6ABF7158809CF4F3C";
constexpr std::string_view kNistKey192 = "8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B";
constexpr std::string_view kNistKey256 = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
constexpr std::string_view kNistPlain = "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51";
constexpr std::string_view kNistIv = "000102030405060708090A0B0C0D0E0F";
constexpr std::string_view kCounter = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
constexpr std::string_view kCounterPlus2 = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFF01";
constexpr std::string_view kDesPlain = "4E6F77206973207468652074696D6520666F7220616C6C20";

constexpr CipherVector kCipherVectors[]{
    {"FIPS-197 C.1", PAL_CRYPTO_AES_ECB, kNistIv, "", kFipsPlain, "69C4E0D86A7B0430D8CDB78070B4C55A", ""},
    {"FIPS-197 C.2", PAL_CRYPTO_AES_ECB, "000102030405060708090A0B0C0D0E0F1011121314151617", "", kFipsPlain,
     "DDA97CA4864CDFE06EAF70A0EC0D7191", ""},
    {"FIPS-197 C.3", PAL_CRYPTO_AES_ECB, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "",
     kFipsPlain, "8EA2B7CA516745BFEAFC49904B496089", ""},
    {"SP 800-38A F.1.1", PAL_CRYPTO_AES_ECB, kNistKey128, "", kNistPlain,
     "3AD77BB40D7A3660A89ECAF32466EF97F5D3D58503B9699DE785895A96FDBAAF", ""},
    {"SP 800-38A F.2.1", PAL_CRYPTO_AES_CBC, kNistKey128, kNistIv, kNistPlain,
     "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2", "5086CB9B507219EE95DB113A917678B2"},
    {"SP 800-38A F.2.5", PAL_CRYPTO_AES_CBC, kNistKey256, kNistIv, kNistPlain,
     "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D", "9CFC4E967EDB808D679F777BC6702C7D"},
    {"SP 800-38A F.5.1", PAL_CRYPTO_AES_CTR, kNistKey128, kCounter, kNistPlain,
     "874D6191B620E3261BEF6864990DB6CE9806F66B7970FDFF8617187BB9FFFDFF", kCounterPlus2},
    {"SP 800-38A F.5.3", PAL_CRYPTO_AES_CTR, kNistKey192, kCounter, kNistPlain,
     "1ABC932417521CA24F2B0459FE7E6E0B090339EC0AA6FAEFD5CCC2C6F4CE8E94", kCounterPlus2},
    {"SP 800-38A F.5.5", PAL_CRYPTO_AES_CTR, kNistKey256, kCounter, kNistPlain,
     "601EC313775789A5B7A7F504BBF3D228F443E3CA4D62B59ACA84E990CACAF5C5", kCounterPlus2},
    {"F.5.1, cut: the begun block is spent", PAL_CRYPTO_AES_CTR, kNistKey128, kCounter, kNistPlain.substr(0, 40),
     "874D6191B620E3261BEF6864990DB6CE9806F66B", kCounterPlus2},
    {"FIPS 81 B1", PAL_CRYPTO_DES_ECB, "0123456789ABCDEF", "", kDesPlain,
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53", ""},
    {"FIPS 81 C1, with bytes behind the key", PAL_CRYPTO_DES_CBC, "0123456789ABCDEF5555", "1234567890ABCDEF", kDesPlain,
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6", "683788499A7C05F6"},
};

TEST(Cipher, MatchesPublishedVectorsBothWaysAndLeavesTheChainInTheIv) {
    for (const CipherVector& vector : kCipherVectors) {
        SCOPED_TRACE(vector.source);
        Bytes data = hex(vector.plain);
        Bytes iv = hex(vector.iv);
        ASSERT_OK(palCryptoEncrypt(data, hex(vector.key), iv, vector.algorithm));
        EXPECT_EQ(palToHex(data), vector.cipher);
        EXPECT_EQ(palToHex(iv), vector.ivAfter);

        iv = hex(vector.iv);
        ASSERT_OK(palCryptoDecrypt(data, hex(vector.key), iv, vector.algorithm));
        EXPECT_EQ(palToHex(data), vector.plain);
        EXPECT_EQ(palToHex(iv), vector.ivAfter);
    }
}

TEST(Cipher, CounterModeWrapsAndTakesAnExpandedSchedule) {
    const AesSchedule schedule = *palAesExpandKey(hex(kNistKey128));
    EXPECT_EQ(schedule.words[43], 0xB6630CA6);  // FIPS-197 A.1
    ByteWriter stored;
    for (const uint32_t word : schedule.words) stored.u32be(word);
    Bytes key = stored.u32(schedule.rounds).take();

    Bytes data = hex("6BC1BEE2");
    Bytes counter = hex(kCounter);
    ASSERT_OK(palCryptoEncrypt(data, key, counter, PAL_CRYPTO_AES_CTR));
    EXPECT_EQ(palToHex(data), "874D6191");

    counter.assign(kAesBlockSize, 0xFF);
    ASSERT_OK(palCryptoEncrypt(data, key, counter, PAL_CRYPTO_AES_CTR));
    EXPECT_EQ(counter, Bytes(kAesBlockSize, 0));

    storeU32(key, key.size() - 4, 15);  // more rounds than there are keys for
    EXPECT_STATUS(PAL_STATUS_FAILED, palCryptoEncrypt(data, key, counter, PAL_CRYPTO_AES_CTR));
}

TEST(CryptoExports, RefuseBadCallsAndLeaveTheOutputAlone) {
    const struct {
        uint32_t algorithm, length, keyLength;
        bool withIv;
        PalStatus status;
    } cases[]{
        {PAL_CRYPTO_AES_ECB, 20, 16, false, PAL_STATUS_OS_ERROR},
        {PAL_CRYPTO_AES_CBC, 16, 17, true, PAL_STATUS_OS_ERROR},
        {PAL_CRYPTO_AES_CTR, 16, 17, true, PAL_STATUS_FAILED},
        {PAL_CRYPTO_AES_CBC, 16, 16, false, PAL_STATUS_NULL_ARGUMENT},
        {PAL_CRYPTO_AES_CTR, 16, 16, false, PAL_STATUS_NULL_ARGUMENT},
        {PAL_CRYPTO_DES_CBC, 16, 8, false, PAL_STATUS_NULL_ARGUMENT},
        {7, 16, 16, true, PAL_STATUS_NOT_SUPPORTED},
        {13, 16, 16, true, PAL_STATUS_INVALID_PARAMETER},
    };
    const auto platform = palInit();
    for (const auto& call : cases) {
        Bytes input(32, 1), output(32), iv(16);
        uint32_t length = 0;
        EXPECT_STATUS(call.status, ::palCryptoEncrypt(input.data(), call.length, output.data(), &length, input.data(),
                                                      call.keyLength, call.withIv ? iv.data() : nullptr,
                                                      PalCryptoAlgorithm{call.algorithm}))
            << call.algorithm;
        EXPECT_EQ(output, Bytes(32));
    }
}

TEST(CryptoExports, WorkForAsLongAsAnyPlatformObjectLives) {
    Bytes data = hex(kDesPlain);
    EXPECT_STATUS(PAL_STATUS_NOT_INITIALIZED, ::palCryptoRng(data.data(), 8));
    {
        const auto platform = palInit();
        palUninit(*palInit());
        uint32_t length = 0;
        const Bytes key = hex("0123456789ABCDEF");
        ASSERT_OK(::palCryptoEncrypt(data.data(), 8, data.data(), &length, key.data(), 0, nullptr, PAL_CRYPTO_DES_ECB));
        EXPECT_EQ(palToHex(ByteView(data).first(length)), "3FA40E8A984D4815");
        ASSERT_OK(::palCryptoDigest("abc", 3, data.data(), PAL_CRYPTO_SHA1));
        EXPECT_EQ(palToHex(data), "A9993E364706816ABA3E25717850C26C9CD0D89D616C6C20");
        ASSERT_OK(::palCryptoPBKDF2("password", 8, "salt", 4, 2, data.data(), 4));
        EXPECT_EQ(palToHex(ByteView(data).first(6)), "AE4D0C954706");
    }
    EXPECT_STATUS(PAL_STATUS_NOT_INITIALIZED, ::palCryptoRng(data.data(), 8));
}

TEST(Hash, MatchesRfc1321AndFips180) {
    constexpr std::string_view kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::tuple<PalCryptoAlgorithm, std::string_view, std::string_view> vectors[]{
        {PAL_CRYPTO_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {PAL_CRYPTO_MD5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {PAL_CRYPTO_SHA1, kTwoBlocks, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {PAL_CRYPTO_SHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {PAL_CRYPTO_SHA256, kTwoBlocks, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {PAL_CRYPTO_SHA1_MD5, "abc", "status 17"},
    };
    for (const auto& [algorithm, message, digest] : vectors) {
        const size_t half = message.size() / 2;
        EXPECT_EQ(hexOf(palCryptoDigestOf({viewOf(message.substr(0, half)), viewOf(message.substr(half))}, algorithm)),
                  digest);
    }
}

TEST(Hmac, MatchesRfc4231AndRfc2202) {
    constexpr std::string_view kQuestion = "what do ya want for nothing?";
    const Bytes jefe = copyOf(viewOf("Jefe"));
    const std::tuple<PalCryptoAlgorithm, Bytes, std::string_view, std::string_view> vectors[]{
        {PAL_CRYPTO_SHA256, Bytes(20, 0x0B), "Hi There",
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {PAL_CRYPTO_SHA256, jefe, kQuestion, "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {PAL_CRYPTO_SHA256, Bytes(131, 0xAA), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {PAL_CRYPTO_SHA1, jefe, kQuestion, "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {PAL_CRYPTO_MD5, jefe, kQuestion, "750C783E6AB0B503EAA86E310A5DB738"},
        {PAL_CRYPTO_CRC32, jefe, kQuestion, "status 6"},
    };
    for (const auto& [algorithm, key, message, mac] : vectors) {
        EXPECT_EQ(hexOf(palCryptoHmac(viewOf(message), key, algorithm)), mac);
    }
}

TEST(Pbkdf2, MatchesPublishedVectors) {
    const std::tuple<std::string_view, std::string_view, uint32_t, std::string_view> vectors[]{
        {"password", "salt", 0, "120FB6CFFCF8B32C43E7225256C4F837A86548C92CCC35480805987CB70BE17B"},
        {"password", "salt", 1, "120FB6CFFCF8B32C43E7225256C4F837A86548C92CCC35480805987CB70BE17B"},
        {"password", "salt", 2, "AE4D0C95AF6B46D32D0ADFF928F06DD02A303F8EF3C251DFD6E2D85A95474C43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348C89DBCBD32B2F32D814B8116E84CF2B17347EBC1800181C4E2A1FB8DD53E1C635518C7DAC47E9"},
    };
    for (const auto& [password, salt, iterations, key] : vectors) {
        EXPECT_EQ(hexOf(palCryptoPBKDF2(viewOf(password), viewOf(salt), iterations, key.size() / 2)), key);
    }
}

TEST(Checksum, MatchesZlibInOnePieceOrTwo) {
    EXPECT_EQ(palCryptoCrc32(viewOf("123456789")), 0xCBF43926);
    EXPECT_EQ(palCryptoAdler32(viewOf("Wikipedia")), 0x11E60398u);
    // The worst case for Adler-32's deferred reduction.
    EXPECT_EQ(*palCryptoChecksum(palCryptoCrc32(Bytes(13, 0xFF)), Bytes(19987, 0xFF), PAL_CRYPTO_CRC32), 0xC16D1F09);
    EXPECT_EQ(*palCryptoChecksum(palCryptoAdler32(Bytes(13, 0xFF)), Bytes(19987, 0xFF), PAL_CRYPTO_ADLER32),
              0x9F51D664);
}

TEST(ModExp, MatchesArbitraryPrecisionArithmetic) {
    const auto number = [](std::string digits) {
        return ByteReader(hex(digits.insert(0, 2 * kModExpSize - digits.size(), '0'))).array<kModExpSize>();
    };
    const std::array<std::string, 4> cases[]{
        {"5", "6", "17", "8"},
        {"5", "0", "17", "1"},
        {"123456789ABCDEF0FEDCBA9876543210A5A5", "F1E2D3C4B5A69788796A5B4C3D2E1F00FFEE",
         "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF91", "5E07DFEB440D9321AC999A43190503486C39"},
    };
    for (const auto& [base, exponent, modulus, power] : cases) {
        EXPECT_EQ(palToHex(palCryptoModExp(number(base), number(exponent), number(modulus))), palToHex(number(power)));
    }
}

TEST(ProtectedSecret, GivesBackWhatItWasGiven) {
    const SecretBytes key = *palCryptoAesKeyGenerate(24);
    EXPECT_NE(key, *palCryptoAesKeyGenerate(24));
    for (const size_t size : {0, 5, 16, 24}) {
        const ByteView secret = ByteView(key).first(size);
        EXPECT_EQ(hexOf(ProtectedSecret::of(secret)->reveal()), palToHex(secret));
    }

    SecretBytes buffer = key;
    ASSERT_OK(palCryptoMemoryProtect(buffer, ProtectionScope::SameProcess, Direction::Encrypt));
    EXPECT_TRUE(buffer != key || underWine());
    ASSERT_OK(palCryptoMemoryProtect(buffer, ProtectionScope::SameProcess, Direction::Decrypt));
    EXPECT_EQ(buffer, key);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER,
                  palCryptoMemoryProtect(ByteSpan(buffer).first(20), ProtectionScope::SameProcess, Direction::Encrypt));
}

}  // namespace
}  // namespace ksr::test
