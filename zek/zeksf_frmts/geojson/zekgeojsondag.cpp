/*
 * zekgeojsondag.cpp: the field-order graph of the JSON readers.
 */
#include "zekgeojsondag.h"

#include <cstring>

void DirectedAcyclicGraph::addNode(int nNode, const std::string &osName)
{
    nodes_.insert(nNode);
    names_[nNode] = osName;
}

void DirectedAcyclicGraph::removeNode(int nNode)
{
    nodes_.erase(nNode);
    names_.erase(nNode);

    auto oIn = incomingNodes_.find(nNode);
    if (oIn != incomingNodes_.end())
    {
        for (int i : oIn->second)
        {
            auto oOut = outgoingNodes_.find(i);
            if (oOut != outgoingNodes_.end())
            {
                oOut->second.erase(nNode);
                if (oOut->second.empty())
                    outgoingNodes_.erase(oOut);
            }
        }
        incomingNodes_.erase(oIn);
    }

    auto oOut = outgoingNodes_.find(nNode);
    if (oOut != outgoingNodes_.end())
    {
        for (int j : oOut->second)
        {
            auto oInJ = incomingNodes_.find(j);
            if (oInJ != incomingNodes_.end())
            {
                oInJ->second.erase(nNode);
                if (oInJ->second.empty())
                    incomingNodes_.erase(oInJ);
            }
        }
        outgoingNodes_.erase(oOut);
    }
}

const char *DirectedAcyclicGraph::addEdge(int i, int j)
{
    if (i == j)
        return "self cycle";
    auto oOut = outgoingNodes_.find(i);
    if (oOut != outgoingNodes_.end() && oOut->second.count(j) != 0)
        return "already inserted edge";
    if (nodes_.count(i) == 0)
        return "node i unknown";
    if (nodes_.count(j) == 0)
        return "node j unknown";
    if (hasPath(j, i))
        return "can't add edge: this would cause a cycle";
    outgoingNodes_[i].insert(j);
    incomingNodes_[j].insert(i);
    return nullptr;
}

const char *DirectedAcyclicGraph::removeEdge(int i, int j)
{
    auto oOut = outgoingNodes_.find(i);
    if (oOut == outgoingNodes_.end())
        return "no outgoing nodes from i";
    if (oOut->second.erase(j) == 0)
        return "no outgoing node from i to j";
    if (oOut->second.empty())
        outgoingNodes_.erase(oOut);
    auto oIn = incomingNodes_.find(j);
    if (oIn != incomingNodes_.end())
    {
        oIn->second.erase(i);
        if (oIn->second.empty())
            incomingNodes_.erase(oIn);
    }
    return nullptr;
}

std::vector<int> DirectedAcyclicGraph::sourceNodes() const
{
    std::vector<int> anRet;
    for (int n : nodes_)
    {
        if (incomingNodes_.find(n) == incomingNodes_.end())
            anRet.push_back(n);
    }
    return anRet;
}

bool DirectedAcyclicGraph::hasPath(int i, int j) const
{
    std::set<int> oVisited{i};
    std::vector<int> anStack{i};
    while (!anStack.empty())
    {
        const int n = anStack.back();
        anStack.pop_back();
        if (n == j)
            return true;
        auto oOut = outgoingNodes_.find(n);
        if (oOut == outgoingNodes_.end())
            continue;
        for (int m : oOut->second)
        {
            if (oVisited.insert(m).second)
                anStack.push_back(m);
        }
    }
    return false;
}

std::vector<int> DirectedAcyclicGraph::getTopologicalOrdering()
{
    std::vector<int> anRet;
    anRet.reserve(nodes_.size());

    /* Ties go to the smaller name, so that fields no feature orders come
     * out alphabetically; two nodes of equal name count as one. */
    const auto cmp = [this](int a, int b)
    { return names_[a] < names_[b]; };
    std::set<int, decltype(cmp)> oReady(cmp);
    for (int n : sourceNodes())
        oReady.insert(n);

    while (!oReady.empty())
    {
        const int n = *oReady.begin();
        oReady.erase(oReady.begin());
        anRet.push_back(n);

        auto oOut = outgoingNodes_.find(n);
        if (oOut == outgoingNodes_.end())
            continue;
        const std::set<int> oTargets = oOut->second;
        for (int m : oTargets)
        {
            removeEdge(n, m);
            if (incomingNodes_.find(m) == incomingNodes_.end())
                oReady.insert(m);
        }
    }
    return anRet;
}
