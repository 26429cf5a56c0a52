/*
 * nitfaridpcm.cpp: ARIDPCM decoding (IC "C2" and "M2") at compression rate
 * 0.75: 8 x 8 neighbourhoods predicted from their neighbours and corrected
 * by deltas whose bit widths depend on each neighbourhood's busy code.
 */
#include "nitflib.h"

#include "qox_error.h"
#include "qox_port.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr int MAX_NEIGHBOURHOODS = 1000;

/* Bits per level (0 to 3) for each busy code, and the neighbourhood size. */
constexpr int anBitsPerLevel[4][4] = {
    {8, 5, 0, 0}, {8, 5, 2, 0}, {8, 6, 4, 0}, {8, 7, 4, 2}};
constexpr int anNeighbourhoodBits[4] = {23, 47, 74, 173};

/* Position index of A[i][j], indexed [j][i]. */
constexpr int anPosition[8][8] = {
    {1, 18, 6, 30, 3, 42, 12, 54},   {17, 19, 29, 31, 41, 43, 53, 55},
    {5, 21, 7, 33, 11, 45, 13, 57},  {20, 22, 32, 34, 44, 46, 56, 58},
    {2, 24, 9, 36, 4, 48, 15, 60},   {23, 25, 35, 37, 47, 49, 59, 61},
    {8, 27, 10, 39, 14, 51, 16, 63}, {26, 28, 38, 40, 50, 52, 62, 64}};

constexpr int anDelta1_01[32] = {
    -71, -49, -38, -32, -27, -23, -20, -17, -14, -12, -10, -8, -6, -4, -3, -1,
    1,   2,   4,   6,   8,   12,  14,  16,  19,  22,  26,  31, 37, 46, 72, 0};
constexpr int anDelta1_2[64] = {
    -109, -82, -68, -59, -52, -46, -41, -37, -33, -30, -27, -25, -22,
    -20,  -18, -16, -15, -13, -11, -10, -9,  -8,  -7,  -6,  -5,  -4,
    -3,   -2,  -1,  0,   1,   2,   3,   4,   5,   6,   7,   8,   9,
    10,   11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  24,
    26,   28,  31,  35,  38,  42,  47,  52,  60,  69,  85,  118};
constexpr int anDelta1_3Head[39] = {
    -159, -134, -122, -113, -106, -100, -94, -88, -83, -79, -76, -72, -69,
    -66,  -63,  -61,  -58,  -56,  -54,  -52, -50, -48, -47, -45, -43, -42,
    -40,  -39,  -37,  -36,  -35,  -33,  -32, -31, -30, -29, -28, -27, -25};
constexpr int anDelta1_3Tail[21] = {45,  48,  52,  56,  60,  64,  68,
                                    73,  79,  85,  92,  100, 109, 118,
                                    130, 144, 159, 177, 196, 217, 236};
constexpr int anDelta2_1[4] = {-24, -6, 6, 24};
constexpr int anDelta2_2[16] = {-68, -37, -23, -15, -9, -6, -3, -1,
                                1,   4,   7,   10,  16, 24, 37, 70};
constexpr int anDelta2_3[16] = {-117, -72, -50, -36, -25, -17, -10, -5,
                                -1,   3,   7,   14,  25,  45,  82,  166};
constexpr int anDelta3_3[4] = {-47, -8, 4, 43};

int DeltaLevel1Busy3(unsigned int nIndex)
{
    if (nIndex < 39)
        return anDelta1_3Head[nIndex];
    if (nIndex < 39 + 68)
        return -24 + static_cast<int>(nIndex - 39);
    return anDelta1_3Tail[nIndex - 107];
}

int LevelOfPosition(int n)
{
    if (n == 1)
        return 0;
    if (n <= 4)
        return 1;
    if (n <= 16)
        return 2;
    return 3;
}

int ARIDPCMGetDelta(const unsigned char *pabyInput, int nInputBytes,
                    int nBusyCode, int nBitOffset, int i, int j, bool &bError)
{
    const int n = anPosition[j][i];
    const int l = LevelOfPosition(n);
    const int *B = anBitsPerLevel[nBusyCode];
    if (B[l] == 0)
        return 0;
    int nPos = nBitOffset;
    if (l == 1)
        nPos += (n - 2) * B[1] + B[0];
    else if (l == 2)
        nPos += B[0] + 3 * B[1] + (n - 5) * B[2];
    else if (l == 3)
        nPos += B[0] + 3 * B[1] + 12 * B[2] + (n - 17) * B[3];
    if (static_cast<int64_t>(nInputBytes) * 8 <
        static_cast<int64_t>(nPos) + B[l])
    {
        QOXError(QE_Failure, QOXE_Generic, "Input buffer too small");
        bError = true;
        return 0;
    }
    const unsigned int nIndex = ARIDPCMGetBits(pabyInput, nPos, B[l]);
    if (l == 1)
    {
        if (nBusyCode <= 1)
            return anDelta1_01[nIndex];
        if (nBusyCode == 2)
            return anDelta1_2[nIndex];
        return DeltaLevel1Busy3(nIndex);
    }
    if (l == 2)
    {
        if (nBusyCode == 1)
            return anDelta2_1[nIndex];
        if (nBusyCode == 2)
            return anDelta2_2[nIndex];
        return anDelta2_3[nIndex];
    }
    return anDelta3_3[nIndex];
}

bool ARIDPCMDecodeBlock(const unsigned char *pabyInput, int nInputBytes,
                        int nBusyCode, int nBitOffset, bool bLeftEdge,
                        bool bTopEdge, int A[9][9])
{
    bool bError = false;
    auto d = [&](int i, int j)
    {
        return ARIDPCMGetDelta(pabyInput, nInputBytes, nBusyCode, nBitOffset, i,
                               j, bError);
    };
    A[0][4] = d(0, 4) + (A[0][0] + A[0][8]) / 2;
    A[4][0] = d(4, 0) + (A[0][0] + A[8][0]) / 2;
    A[4][4] = d(4, 4) + (A[0][0] + A[0][8] + A[8][0] + A[8][8]) / 4;
    if (bError)
        return false;
    if (bLeftEdge)
        A[4][8] = A[4][0];
    if (bTopEdge)
        A[8][4] = A[0][4];
    for (int i = 0; i <= 4; i += 4)
        for (int j = 0; j <= 4; j += 4)
        {
            A[i + 2][j] = d(i + 2, j) + (A[i][j] + A[i + 4][j]) / 2;
            A[i][j + 2] = d(i, j + 2) + (A[i][j] + A[i][j + 4]) / 2;
            A[i + 2][j + 2] =
                d(i + 2, j + 2) +
                (A[i][j] + A[i][j + 4] + A[i + 4][j] + A[i + 4][j + 4]) / 4;
            if (bError)
                return false;
        }
    if (bLeftEdge)
    {
        A[2][8] = A[2][0];
        A[6][8] = A[6][0];
    }
    if (bTopEdge)
    {
        A[8][2] = A[0][2];
        A[8][6] = A[0][6];
    }
    for (int i = 0; i <= 6; i += 2)
        for (int j = 0; j <= 6; j += 2)
        {
            A[i + 1][j] = d(i + 1, j) + (A[i][j] + A[i + 2][j]) / 2;
            A[i][j + 1] = d(i, j + 1) + (A[i][j] + A[i][j + 2]) / 2;
            A[i + 1][j + 1] =
                d(i + 1, j + 1) +
                (A[i][j] + A[i][j + 2] + A[i + 2][j] + A[i + 2][j + 2]) / 4;
            if (bError)
                return false;
        }
    return true;
}

} // namespace

unsigned int ARIDPCMGetBits(const unsigned char *pabyData, int nBitOffset,
                            int nBitCount)
{
    unsigned int nValue = 0;
    for (int k = 0; k < nBitCount; k++)
    {
        const int nBit = nBitOffset + k;
        const int bSet = (pabyData[nBit >> 3] >> (7 - (nBit & 7))) & 1;
        nValue = (nValue << 1) | static_cast<unsigned int>(bSet);
    }
    return nValue;
}

int NITFDecodeARIDPCM(NITFImageRecord *psImage, const unsigned char *pabyInput,
                      int nInputBytes, unsigned char *pabyOutput)
{
    VALIDATE_POINTER1(psImage, "NITFDecodeARIDPCM", FALSE);
    if (!EQUAL(psImage->szCOMRAT, "0.75"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "COMRAT=%s ARIDPCM is not supported.\nCurrently only 0.75 is "
                 "supported.",
                 psImage->szCOMRAT);
        return FALSE;
    }
    const int W = psImage->nBlockWidth;
    const int H = psImage->nBlockHeight;
    const int X = (W + 7) / 8;
    const int Y = (H + 7) / 8;
    if (W > 1000 || H > 1000 || X * Y > MAX_NEIGHBOURHOODS)
    {
        QOXError(QE_Failure, QOXE_Generic, "Block too large to be decoded");
        return FALSE;
    }
    const int64_t nInputBits = static_cast<int64_t>(nInputBytes) * 8;
    int anBusy[MAX_NEIGHBOURHOODS];
    int anOffset[MAX_NEIGHBOURHOODS];
    int anL00[MAX_NEIGHBOURHOODS];
    int64_t p = 2 * X * Y;
    for (int n = 0; n < X * Y; n++)
    {
        if (nInputBits < 2 * n + 2 || nInputBits < p + 8)
        {
            QOXError(QE_Failure, QOXE_Generic, "Input buffer too small");
            return FALSE;
        }
        anBusy[n] = static_cast<int>(ARIDPCMGetBits(pabyInput, 2 * n, 2));
        anOffset[n] = static_cast<int>(p);
        anL00[n] =
            static_cast<int>(ARIDPCMGetBits(pabyInput, static_cast<int>(p), 8));
        p += anNeighbourhoodBits[anBusy[n]];
    }

    const int nWorkW = X * 8;
    std::vector<unsigned char> abyWork(static_cast<size_t>(nWorkW) * Y * 8);
    auto px = [&](int row, int col) -> unsigned char &
    {
        return abyWork[static_cast<size_t>(row) * nWorkW + col];
    };
    for (int ny = 0; ny < Y; ny++)
    {
        for (int nx = 0; nx < X; nx++)
        {
            const int n = nx + ny * X;
            int A[9][9];
            memset(A, 0, sizeof(A));
            const int L00 = anL00[n];
            A[0][0] = L00;
            const int r0 = ny * 8;
            const int c0 = nx * 8;
            for (int k = 0; k < 4; k++)
            {
                const int nRowInCell = 7 - 2 * k; /* rows 7, 5, 3, 1 */
                A[2 * k][8] = nx == 0 ? L00 : px(r0 + nRowInCell, c0 - 1);
                A[8][2 * k] = ny == 0 ? L00 : px(r0 - 1, c0 + nRowInCell);
            }
            A[8][8] = (nx > 0 && ny > 0) ? px(r0 - 1, c0 - 1) : L00;
            if (!ARIDPCMDecodeBlock(pabyInput, nInputBytes, anBusy[n],
                                    anOffset[n], nx == 0, ny == 0, A))
                return FALSE;
            for (int rr = 0; rr < 8; rr++)
                for (int kk = 0; kk < 8; kk++)
                    px(r0 + 7 - rr, c0 + 7 - kk) = static_cast<unsigned char>(
                        std::max(0, std::min(255, A[rr][kk])));
        }
    }
    for (int row = 0; row < H; row++)
        memcpy(pabyOutput + static_cast<size_t>(row) * W,
               abyWork.data() + static_cast<size_t>(row) * nWorkW, W);
    return TRUE;
}
