# make deb: a Debian package of everything cmake/install.cmake installs.
# Its Depends come from the programs' own libraries (dpkg-shlibdeps), and
# fuse3 for the fusermount3 that mount and unmount run.

set(QORV_MAINTAINER "QORV developers <qorv@tarvel.org>" CACHE STRING "The Debian package's maintainer")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QORV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tarvel Deployment Wizard: pack a Tarvel application into one file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QORV turns the folder of a Tarvel script application into one deployable
package file: an Application that starts with the Tarvel runtime stub, or a
Library (.tvl).
.
The package holds the desktop wizard (qorv), the headless builder and
package inspector for scripts and CI (qorv-pack), and qorv-script, which
runs JavaScript against the program's automation objects.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QORV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QORV_HOME_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QORV_HOME_PAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl: qorv-pack's shared build cache links it, so the shared-library
# dependencies name libcurl4 (scripts open the same library at run time).
# qorv-pack mount and unmount run fusermount3, which no library names
# (dpkg-shlibdeps adds libfuse3 itself).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fuse3")
# Installs /usr into a staging folder through DESTDIR, so that the install
# step leaves the desktop databases alone (dpkg's triggers refresh them).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
include(CPack)
