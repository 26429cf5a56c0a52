// The dense LU solver: pivoting, several right-hand sides, singular input.
#include "voxalinearsystem.h"

#include "transform2_support.h"

using namespace transform2test;

TEST(LinearSystem, OneByOneIsADivision)
{
    VOXADenseMatrix A(1, 1), B(1, 1), X(1, 1);
    A(0, 0) = 4.0;
    B(0, 0) = 10.0;
    ASSERT_TRUE(VOXALinearSystemSolve(A, B, X));
    EXPECT_DOUBLE_EQ(X(0, 0), 2.5);
}

TEST(LinearSystem, ZeroFirstColumnIsNotInvertible)
{
    ReportCatcher oCatcher(DebugReports::Drop);
    VOXADenseMatrix A(2, 2), B(2, 1), X(2, 1);
    A(0, 1) = 1.0;
    A(1, 1) = 2.0;
    EXPECT_FALSE(VOXALinearSystemSolve(A, B, X));
    EXPECT_TRUE(
        HasMessage(oCatcher, "VOXALinearSystemSolve: matrix not invertible"));
    VOXADenseMatrix A2(2, 2);
    A2(0, 0) = 1.0;
    EXPECT_FALSE(VOXALinearSystemSolveLU(A2, B, X, -1.0));
}

TEST(LinearSystem, RowSwapAndTwoColumnsMatchSeparateSolves)
{
    // Zero on the first diagonal element: the rows must be permuted, and
    // the right-hand sides with them.
    const double adfA[3][3] = {{0, 2, 1}, {3, 1, -1}, {1, -1, 4}};
    const double adfB[2][3] = {{5, 4, 7}, {-1, 2, 0.5}};
    VOXADenseMatrix A(3, 3), B(3, 2), X(3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            A(r, c) = adfA[r][c];
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < 3; ++r)
            B(r, k) = adfB[k][r];
    VOXADenseMatrix A0 = A;
    ASSERT_TRUE(VOXALinearSystemSolve(A, B, X));
    for (int k = 0; k < 2; ++k)
    {
        for (int r = 0; r < 3; ++r)
        {
            double dfSum = 0;
            for (int c = 0; c < 3; ++c)
                dfSum += adfA[r][c] * X(c, k);
            EXPECT_NEAR(dfSum, adfB[k][r], 1e-12) << "column " << k;
        }
        VOXADenseMatrix A1 = A0, B1(3, 1), X1(3, 1);
        for (int r = 0; r < 3; ++r)
            B1(r, 0) = adfB[k][r];
        ASSERT_TRUE(VOXALinearSystemSolve(A1, B1, X1));
        for (int r = 0; r < 3; ++r)
            EXPECT_DOUBLE_EQ(X1(r, 0), X(r, k));
    }
}
