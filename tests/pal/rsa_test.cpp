#include "pal/crypto/rsa.h"

#include "pal/crypto/hash.h"
#include "tests/pal/hex.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

// Made with the openssl command (rsa -outform MSBLOB, pkeyutl), whose results were then reversed. The key guards
// nothing. The cipher text holds "a stored secret"; the signatures are of the digests of "abc".
constexpr std::string_view kBlob =
    "0702000000A40000525341320004000001000100EB884D8C0CF2E9A9BD98D4CCF6C4F76A8F007AAF40F42B2462C47035AC87258709B96609"
    "E0464D175163114A355072281FA42E516CCB18A294B66A3D82EBD7643B23E41F1DAE9F0FA58F1FAD916492CAC2FEFF15380552A9052C829C"
    "72DCE6A560BD5FE2C373BBA98FF1AC4889DD98E62926E5863A974D8EBC0B1D43D589BAB885B43298359D8374CE57EC3A7B3A7EB59D9D3202"
    "0BCD9E921C27F5DD038A67732FE4CB9464DB473E8154DBEE5DE79D46DA54294DB4BBE1DECFBF9EB4AF5F94DBAF3A2625103A76C8583D662B"
    "527A6052D9778C3B94DE1299383ABCECFFA33AD7341E52630D03FE65543C2302DAA5DC00358D536B778B0C0BD37EC7ACC2595ED7E126496B"
    "D736A19BFA4FAA4C15AC71447651235DA562193A4B37371493695FB401B6DADC257A537A9A510022EA269A116BCB8BDCC09655D5DE0B92F5"
    "867099BBB3AB9AB6CAC5E881740ADA46D9FC42A86A321C068C259CEF9B8FC4B92DD9CA0E6708191C971B3A6FA0BE866EC0F014C1ADAA4B9E"
    "DD6561E4EC2B16A9FA4A3665EBA1242CEE4A4BD62BBDE0BA3D79EFECE9C83F563D5666F2B7022227A913B8838D2D4A19DF0917DFDD650920"
    "A92C0DF4511B0781B136BB07C12F754CA376BD7471F3582F057E6DED3CD1214E76FD563BE29BDBF10992949E95AAE9C37475683698A6D533"
    "5ED838EA3ABE0B4E637A82DF3F107EC837A4E7B2D7DDE7C89A030AC9275ABE9C69DC180D726411ACAEB675F0FFE12F49B08F6096C8781F2D"
    "7BC2FD09A3DD63BBB2B8BC9EC58B1A84A94EEACFBDFB1773E323F6E3E5F007A5AD623B79";
constexpr std::string_view kCipherText =
    "16B6744C00331BF7E3CDBD47642153AEF174ED3FB879BC0DAF844DDACD7F6218E7D9AA37E438257C6A606A92A752FA00C59662DB77C8DCA3"
    "8FF25991490D4EA73DF6F09DF472D2C71DA5B5B8FED8D01409A7A3A1FD6230344CBD6BE712E1862B12D9DCB4387304307DF98DEF9C15D24F"
    "36CBB766C62FFDFD252C5078433BA316";
constexpr std::string_view kSha256Signature =
    "03B61A8CDBAA14E6DA71B12175A13AF8B4C280C967838C3B1D6F2AEC69D08BC7684FA0CFAF57FD87473D03BA8647D7B1504E4B2A9CD03633"
    "FF9C32E1B5BE7099831CBF1C8B17E906C2E1F135CBAD358F95615FCADA963705C91EBDCFE368E3DADCCCDA05A8281441F999D31BCCEC8A07"
    "034017BFB1414EEAD5A8132F71C97B0A";
constexpr std::string_view kSslSignature =
    "127B400CC244BFC209780CC7AFBA4B3CE1093BB73967A07C1071E1F6181E65C7F71AA2B2707065BD26304674D6B2979FED12F6FF572A6159"
    "9784B2F5B3A15B6A1A03134C46F4A896EE8868B56157F514BBBC1B108CE20D86B9DCF2C3F57E9644431787521365EEB5E8FC1E9F0BCCD492"
    "2E921EBC5C5B90AC2B6FCC63355F33A0";

class StoredRsaKey : public testing::Test {
protected:
    const RsaPrivateKey privateKey = *palCryptoRsaPrivateKeyCreate(hex(kBlob));
    const RsaPublicKey publicKey = *palCryptoRsaPublicKeyGet(privateKey);
    const SecretBytes sha256 = *palCryptoDigest(viewOf("abc"), PAL_CRYPTO_SHA256);
};

TEST_F(StoredRsaKey, OpensAStoredCipherTextButNoDamagedOne) {
    Bytes cipherText = hex(kCipherText);
    EXPECT_EQ(textOf(*palCryptoRsaDecrypt(cipherText, privateKey)), "a stored secret");
    cipherText[0] ^= 1;
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palCryptoRsaDecrypt(cipherText, privateKey));
}

TEST_F(StoredRsaKey, SignsAsOpensslDoesAndVerifiesNothingElse) {
    const Bytes md5AndSha1 = hex("900150983CD24FB0D6963F7D28E17F72A9993E364706816ABA3E25717850C26C9CD0D89D");
    const std::tuple<PalCryptoAlgorithm, Bytes, std::string_view> cases[]{
        {PAL_CRYPTO_SHA256, copyOf(sha256), kSha256Signature}, {PAL_CRYPTO_SHA1_MD5, md5AndSha1, kSslSignature}};
    for (auto [algorithm, hash, signature] : cases) {
        EXPECT_EQ(hexOf(palCryptoRsaSign(hash, algorithm, privateKey)), signature);
        EXPECT_OK(palCryptoRsaVerify(hex(signature), hash, algorithm, publicKey));
        EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED,
                      palCryptoRsaVerify(hex(signature.substr(2)), hash, algorithm, publicKey));
        hash.back() ^= 1;
        EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, palCryptoRsaVerify(hex(signature), hash, algorithm, publicKey));
    }
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palCryptoRsaSign(Bytes(kSha1Size), PAL_CRYPTO_SHA256, privateKey));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, palCryptoRsaSign(sha256, PAL_CRYPTO_CRC32, privateKey));
}

TEST_F(StoredRsaKey, IsRefusedWhenCutShort) {
    const Bytes blob = hex(kBlob);
    for (size_t size = 0; size < blob.size(); ++size) {
        const RsaPrivateKey cut = *palCryptoRsaPrivateKeyCreate(ByteView(blob).first(size));
        ASSERT_STATUS(PAL_STATUS_INVALID_PARAMETER, palCryptoRsaSign(sha256, PAL_CRYPTO_SHA256, cut)) << size;
    }
}

TEST(RsaKeyPair, SurvivesBeingStored) {
    const RsaKeyPair pair = *palCryptoRsaKeyPairGenerate(2048, RsaUsage::Signature);
    const SecretBytes blob = *palCryptoRsaPrivateKeyBlobGet(pair.privateKey);
    EXPECT_EQ(blob.size(), 1172u);
    EXPECT_EQ(palToHex(ByteView(blob).first(20)), "0702000000240000525341320008000001000100");

    const RsaPublicKey publicKey = *palCryptoRsaPublicKeyCreate(2048, kRsaUsualExponent, pair.publicKey.modulus);
    const Bytes longest(245, 0x5A);
    const Bytes cipherText = *palCryptoRsaEncrypt(longest, publicKey);
    EXPECT_EQ(hexOf(palCryptoRsaDecrypt(cipherText, *palCryptoRsaPrivateKeyCreate(blob))), palToHex(longest));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palCryptoRsaEncrypt(Bytes(246), publicKey));
}

}  // namespace
}  // namespace ksr::test
