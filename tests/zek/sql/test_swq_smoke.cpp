#include <gtest/gtest.h>
#include "swq.h"
#include "qox_conv.h"
#include <string>
static int P(const std::string &s)
{
    swq_parse_context ctx; ctx.start_token = SWQT_VALUE_START; ctx.input = s.c_str(); ctx.next = ctx.input; ctx.last_token_start = ctx.input;
    int r = swqparse(&ctx);
    delete ctx.root; return r;
}
TEST(SwqSmoke, Deep) {
  for (int n : {100, 5000, 9990, 9996, 9997, 9998, 10000, 20000}) {
    std::string s(n, '('); s += "1"; s += std::string(n, ')');
    printf("parens %d -> %d\n", n, P(s));
  }
  for (int n : {3000, 4990, 5000}) {
    std::string s; for (int i=0;i<n;i++) s += "CONCAT("; s += "'a'"; for (int i=0;i<n;i++) s += ")";
    printf("concat %d -> %d\n", n, P(s));
  }
  for (int n : {3000, 4990, 5000}) {
    std::string s; for (int i=0;i<n;i++) s += "CAST("; s += "'a'"; for (int i=0;i<n;i++) s += " AS integer)";
    printf("cast %d -> %d\n", n, P(s));
  }
  for (int n : {9990, 10000}) {
    std::string s; for (int i=0;i<n;i++) s += "NOT "; s += "1";
    printf("not %d -> %d\n", n, P(s));
  }
  for (int n : {4990, 5100}) {
    std::string s = "a IN (1"; for (int i=0;i<n;i++) s += ",1"; s += ")";
    printf("in %d -> %d\n", n, P(s));
  }
  {
    std::string s = "a = 1"; for (int i=0;i<100000;i++) s += " AND a = 1";
    printf("and chain -> %d\n", P(s));
  }
}
