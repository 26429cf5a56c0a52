// The singly linked list of opaque data pointers.
#include <gtest/gtest.h>

#include "qox_list.h"

#include <vector>

namespace
{

int g_anItems[8];

void *Item(int i)
{
    return &g_anItems[i];
}

QOXList *MakeList(const std::vector<void *> &apData)
{
    QOXList *psList = nullptr;
    for (void *p : apData)
        psList = QOXListAppend(psList, p);
    return psList;
}

// The data of each node, walking through the accessors.
std::vector<void *> Contents(const QOXList *psList)
{
    std::vector<void *> ap;
    for (; psList != nullptr; psList = QOXListGetNext(psList))
        ap.push_back(QOXListGetData(psList));
    return ap;
}

TEST(QOXList, AppendAndQueries)
{
    QOXList *psList = QOXListAppend(nullptr, Item(0));
    ASSERT_NE(psList, nullptr);
    EXPECT_EQ(QOXListAppend(psList, Item(1)), psList);
    EXPECT_EQ(QOXListAppend(psList, nullptr), psList);  // null data is data
    EXPECT_EQ(Contents(psList), (std::vector<void *>{Item(0), Item(1), nullptr}));
    EXPECT_EQ(QOXListCount(psList), 3);
    EXPECT_EQ(QOXListGetLast(psList), QOXListGet(psList, 2));
    EXPECT_EQ(QOXListGetData(QOXListGet(psList, 1)), Item(1));
    EXPECT_EQ(QOXListGet(psList, 0), psList);
    EXPECT_EQ(QOXListGet(psList, 3), nullptr);  // the length itself
    EXPECT_EQ(QOXListGet(psList, -1), nullptr);
    QOXListDestroy(psList);

    EXPECT_EQ(QOXListCount(nullptr), 0);
    EXPECT_EQ(QOXListGetLast(nullptr), nullptr);
    EXPECT_EQ(QOXListGet(nullptr, 0), nullptr);
    EXPECT_EQ(QOXListGetNext(nullptr), nullptr);
    EXPECT_EQ(QOXListGetData(nullptr), nullptr);
    QOXListDestroy(nullptr);
}

TEST(QOXList, Insert)
{
    void *const X = Item(7);
    struct Case
    {
        std::vector<void *> apBefore;
        int nPosition;
        std::vector<void *> apAfter;
        bool bNewHead;  // the new node becomes the first one
    };
    const Case asCases[] = {
        {{}, 0, {X}, true},
        {{Item(0), Item(1)}, 0, {X, Item(0), Item(1)}, true},
        {{Item(0), Item(1)}, 1, {Item(0), X, Item(1)}, false},
        {{Item(0), Item(1)}, 2, {Item(0), Item(1), X}, false},
        {{}, 3, {nullptr, nullptr, nullptr, X}, false},
        {{Item(0)}, 3, {Item(0), nullptr, nullptr, X}, false},
        {{Item(0), Item(1)}, -1, {Item(0), Item(1)}, false},
        {{}, -5, {}, false},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.nPosition);
        QOXList *psBefore = MakeList(c.apBefore);
        QOXList *psAfter = QOXListInsert(psBefore, X, c.nPosition);
        EXPECT_EQ(Contents(psAfter), c.apAfter);
        if (c.bNewHead)
        {
            EXPECT_EQ(QOXListGetNext(psAfter), psBefore);
        }
        else if (psBefore != nullptr)
        {
            EXPECT_EQ(psAfter, psBefore);
        }
        QOXListDestroy(psAfter);
    }
}

TEST(QOXList, Remove)
{
    struct Case
    {
        std::vector<void *> apBefore;
        int nPosition;
        std::vector<void *> apAfter;
    };
    const Case asCases[] = {
        {{Item(0)}, 0, {}},
        {{Item(0), Item(1), Item(2)}, 0, {Item(1), Item(2)}},
        {{Item(0), Item(1), Item(2)}, 1, {Item(0), Item(2)}},
        {{Item(0), Item(1), Item(2)}, 2, {Item(0), Item(1)}},
        {{Item(0), Item(1), Item(2)}, 3, {Item(0), Item(1), Item(2)}},
        {{Item(0), Item(1)}, -1, {Item(0), Item(1)}},
        {{}, 0, {}},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.nPosition);
        QOXList *psBefore = MakeList(c.apBefore);
        QOXList *psSecond = QOXListGetNext(psBefore);
        QOXList *psAfter = QOXListRemove(psBefore, c.nPosition);
        EXPECT_EQ(Contents(psAfter), c.apAfter);
        if (c.nPosition == 0)
        {
            EXPECT_EQ(psAfter, psSecond);  // null for a one-node list
        }
        else
        {
            EXPECT_EQ(psAfter, psBefore);
        }
        QOXListDestroy(psAfter);
    }
}

}  // namespace
