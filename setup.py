"""The keplout package's extension, built by the project's CMake (python/)
for the interpreter that runs this build; setuptools takes the module it
makes as keplout._keplout. Everything else is in pyproject.toml."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release", "-DKEPLOUT_TESTS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "keplout_python",
                        "-j", jobs], check=True)
        made = next((build / "python" / "keplout").glob("_keplout*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(made, target)


setup(ext_modules=[Extension("keplout._keplout", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
