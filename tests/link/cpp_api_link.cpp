// Links against libvoxa.so only: the exported classes must be usable, and
// subclassable, from outside the library (vtables and typeinfo exported).
#include "qox_string.h"
#include "voxa_priv.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"

#include <cstdio>
#include <memory>

namespace
{
class CountingVisitor final : public ZEKDefaultConstGeometryVisitor
{
  public:
    int nPoints = 0;
    using ZEKDefaultConstGeometryVisitor::visit;
    void visit(const ZEKPoint *) override
    {
        ++nPoints;
    }
};
}  // namespace

int main()
{
    ZEKLineString oLine;
    oLine.addPoint(0, 0);
    oLine.addPoint(3, 4);
    auto poClone = std::unique_ptr<ZEKGeometry>(oLine.clone());
    auto *poAsLine = dynamic_cast<ZEKLineString *>(poClone.get());

    ZEKSpatialReference oSRS;
    const bool bSRS = oSRS.importFromEPSG(4326) == ZEKERR_NONE;

    QOXStringList aosList;
    aosList.SetNameValue("KEY", "VALUE");

    ZEKPoint oPoint(1, 2);
    CountingVisitor oVisitor;
    oPoint.accept(&oVisitor);

    VOXADriver oDriver;
    oDriver.SetDescription("LINKTEST");

    const bool bOK = poAsLine != nullptr && oLine.get_Length() == 5 && bSRS &&
                     oVisitor.nPoints == 1 &&
                     EQUAL(aosList.FetchNameValue("key"), "VALUE") &&
                     EQUAL(oDriver.GetDescription(), "LINKTEST");
    printf("%s\n", bOK ? "exported classes usable" : "FAILED");
    return bOK ? 0 : 1;
}
