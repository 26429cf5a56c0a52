// The field-order graph: edges refused with their reasons, node removal,
// and the topological order with ties broken by name.
#include "../../../../zek/zeksf_frmts/geojson/zekgeojsondag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char *Str(const char *psz)
{
    return psz ? psz : "(null)";
}
}  // namespace

TEST(GeoJSONFieldOrderGraph, EdgeRefusalsInOrder)
{
    DirectedAcyclicGraph dag;
    dag.addNode(1, "a");
    dag.addNode(2, "b");
    dag.addNode(3, "c");
    EXPECT_STREQ(Str(dag.addEdge(3, 3)), "self cycle");
    EXPECT_STREQ(Str(dag.addEdge(1, 2)), "(null)");
    EXPECT_STREQ(Str(dag.addEdge(1, 2)), "already inserted edge");
    EXPECT_STREQ(Str(dag.addEdge(7, 8)), "node i unknown");
    EXPECT_STREQ(Str(dag.addEdge(1, 8)), "node j unknown");
    EXPECT_STREQ(Str(dag.addEdge(2, 3)), "(null)");
    // c->a would close a->b->c->a; nothing changes, a->c is still fine.
    EXPECT_STREQ(Str(dag.addEdge(3, 1)),
                 "can't add edge: this would cause a cycle");
    EXPECT_FALSE(dag.hasPath(3, 1));
    EXPECT_TRUE(dag.hasPath(1, 3));
    EXPECT_TRUE(dag.hasPath(2, 2));
    EXPECT_STREQ(Str(dag.addEdge(1, 3)), "(null)");

    EXPECT_STREQ(Str(dag.removeEdge(3, 1)), "no outgoing nodes from i");
    EXPECT_STREQ(Str(dag.removeEdge(2, 1)), "no outgoing node from i to j");
    EXPECT_STREQ(Str(dag.removeEdge(1, 3)), "(null)");
    EXPECT_EQ(dag.sourceNodes(), std::vector<int>({1}));
}

TEST(GeoJSONFieldOrderGraph, TopologicalOrder)
{
    // Feature 1: id, a, c; feature 2: id, b, c.
    {
        DirectedAcyclicGraph dag;
        dag.addNode(0, "id");
        dag.addNode(1, "a");
        dag.addNode(2, "c");
        dag.addNode(3, "b");
        dag.addEdge(0, 1);
        dag.addEdge(1, 2);
        dag.addEdge(0, 3);
        dag.addEdge(3, 2);
        EXPECT_EQ(dag.getTopologicalOrdering(), std::vector<int>({0, 1, 3, 2}));
        // The edges are consumed: a second call sorts by name only.
        EXPECT_EQ(dag.getTopologicalOrdering(), std::vector<int>({1, 3, 2, 0}));
    }
    // Without edges: by name, a proper prefix first.
    {
        DirectedAcyclicGraph dag;
        dag.addNode(0, "b");
        dag.addNode(1, "a");
        dag.addNode(2, "ab");
        EXPECT_EQ(dag.getTopologicalOrdering(), std::vector<int>({1, 2, 0}));
    }
    // Removing the middle node of a->b->c leaves a and c unconnected.
    {
        DirectedAcyclicGraph dag;
        dag.addNode(0, "z");
        dag.addNode(1, "m");
        dag.addNode(2, "a");
        dag.addEdge(0, 1);
        dag.addEdge(1, 2);
        dag.removeNode(1);
        EXPECT_EQ(dag.sourceNodes(), std::vector<int>({0, 2}));
        EXPECT_EQ(dag.getTopologicalOrdering(), std::vector<int>({2, 0}));
        // addNode renames an existing node.
        dag.addNode(2, "zz");
        EXPECT_EQ(dag.getTopologicalOrdering(), std::vector<int>({0, 2}));
    }
}
