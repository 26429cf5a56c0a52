/*
 * zekgeojsondag.h: the field-order graph of the JSON readers.
 *
 * A directed acyclic graph of integer nodes (field indexes), each with a
 * name (the field name). The readers add an edge A->B when field A came
 * before field B in some feature; a topological sort whose ties are broken
 * by name then gives a field order that respects every feature's order as
 * far as the features agree. An edge that would close a cycle is refused.
 */
#ifndef ZEKGEOJSONDAG_H_INCLUDED
#define ZEKGEOJSONDAG_H_INCLUDED

#include <map>
#include <set>
#include <string>
#include <vector>

class DirectedAcyclicGraph
{
  public:
    void addNode(int nNode, const std::string &osName);
    void removeNode(int nNode);
    /** Null on success, else a constant text telling why nothing changed. */
    const char *addEdge(int i, int j);
    const char *removeEdge(int i, int j);
    /** Nodes without incoming edges, ascending. */
    std::vector<int> sourceNodes() const;
    /** Consumes the edges; nodes and names remain. */
    std::vector<int> getTopologicalOrdering();
    bool hasPath(int i, int j) const;

    bool empty() const
    {
        return nodes_.empty();
    }

  private:
    std::set<int> nodes_{};
    std::map<int, std::set<int>> incomingNodes_{};
    std::map<int, std::set<int>> outgoingNodes_{};
    std::map<int, std::string> names_{};
};

#endif /* ZEKGEOJSONDAG_H_INCLUDED */
