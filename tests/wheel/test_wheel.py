"""The repaired wheel in dist/: the tag auditwheel grants it, what it carries, and that it
installs and runs in a fresh environment that holds nothing but pyarrow.

Run once, with the newest environment's interpreter (it has auditwheel); the fresh
environments are made from the base interpreters of .venv/old and .venv/new.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import warnings
import zipfile
from pathlib import Path

import pyarrow
import pytest
from elftools.elf.elffile import ELFFile

ROOT = Path(__file__).resolve().parents[2]
SMOKE = Path(__file__).with_name("smoke.py")
PYARROW_DIR = Path(pyarrow.__file__).parent
ARROW_LIB = re.compile(r"lib(arrow|parquet)[a-z_]*\.so[.\d]*")


def run(*cmd, **kwargs):
    result = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{cmd} failed:\n{result.stdout}\n{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def wheel():
    wheels = sorted((ROOT / "dist").glob("vormid-*.whl"))
    assert len(wheels) == 1, f"scripts/build leaves one wheel in dist/, found {wheels}"
    return wheels[0]


def test_auditwheel_grants_manylinux_and_only_pyarrow_is_outside(wheel):
    env = dict(os.environ, AUDITWHEEL_LD_LIBRARY_PATH=str(PYARROW_DIR))
    report = json.loads(run(sys.executable, "-m", "auditwheel", "show", "--json", wheel, env=env))
    tag = report["sym_tag"]
    assert tag.startswith("manylinux_") and wheel.name.endswith(f"-{tag}.whl"), (tag, wheel)
    # show has no notion of the repair's exclusions, so its overall tag stays linux: what
    # stands between the wheel and its tag must be pyarrow's libraries and nothing else.
    external = report["external_libs"]
    assert external and all(ARROW_LIB.fullmatch(name) for name in external), external
    assert all(path and Path(path).parent == PYARROW_DIR for path in external.values()), external
    upgrade = report["policy_upgrades"][tag]
    assert sorted(upgrade["libs_to_eliminate"]) == sorted(external), upgrade
    assert not upgrade.get("blacklist"), upgrade


def test_wheel_carries_onetbb_but_not_arrow(wheel, tmp_path):
    with zipfile.ZipFile(wheel) as zf:
        names = zf.namelist()
        zf.extractall(tmp_path)
    libs = [n for n in names if n.startswith("vormid.libs/") and not n.endswith("/")]
    assert len(libs) == 1 and re.fullmatch(r"vormid\.libs/libtbb-[0-9a-f]{8}\.so\.12[.\d]*",
                                           libs[0]), libs
    assert not [n for n in names if ARROW_LIB.fullmatch(Path(n).name)], names

    (module,) = tmp_path.glob("vormid/_vormid*.so")
    with open(module, "rb") as f:
        dynamic = ELFFile(f).get_section_by_name(".dynamic")
        needed = [t.needed for t in dynamic.iter_tags("DT_NEEDED")]
        paths = [t.rpath for t in dynamic.iter_tags("DT_RPATH")]
        paths += [t.runpath for t in dynamic.iter_tags("DT_RUNPATH")]
    assert Path(libs[0]).name in needed and not [n for n in needed if n.startswith("libtbb.")]
    assert paths == ["$ORIGIN/../pyarrow:$ORIGIN/../vormid.libs"], paths

    (metadata,) = tmp_path.glob("vormid-*.dist-info/METADATA")
    requires = [line.split(":", 1)[1].strip() for line in metadata.read_text().splitlines()
                if line.startswith("Requires-Dist:")]
    runtime = [r for r in requires if "extra ==" not in r]
    assert len(runtime) == 1 and re.fullmatch(r"pyarrow ?[<>=,0-9]+", runtime[0]), requires


def base_interpreter(env):
    """The interpreter that .venv/<env> was made from."""
    code = "import sys; print(sys.base_prefix, '%d.%d' % sys.version_info[:2])"
    prefix, version = run(ROOT / ".venv" / env / "bin" / "python", "-c", code).split()
    return Path(prefix) / "bin" / f"python{version}"


@pytest.fixture(scope="module")
def hide_system_tbb():
    """A command prefix that runs its command in a private mount namespace where the
    machine's libtbb files read as empty, or [] where that cannot be done here."""
    ldconfig = shutil.which("ldconfig") or "/sbin/ldconfig"
    cache = subprocess.run([ldconfig, "-p"], capture_output=True, text=True).stdout
    files = sorted({os.path.realpath(line.rsplit("=> ", 1)[1].strip())
                    for line in cache.splitlines() if re.match(r"\s*libtbb\.so[.\d]* \(", line)})
    if not files:
        return []
    script = 'while [ "$1" != -- ]; do mount --bind /dev/null "$1" || exit 1; shift; done; ' \
             'shift; exec "$@"'
    prefix = ["unshare", "--mount", "sh", "-c", script, "sh", *files, "--"]
    if os.geteuid() != 0 or subprocess.run(prefix + ["true"], capture_output=True).returncode:
        warnings.warn("cannot hide the system libtbb here (needs root and unshare); "
                      "only the mapped files are checked")
        return []
    return prefix


@pytest.mark.parametrize("env", ["old", "new"])
def test_fresh_environment_installs_and_runs_the_wheel(env, wheel, hide_system_tbb, tmp_path):
    venv = tmp_path / "venv"
    run(base_interpreter(env), "-m", "venv", "--without-pip", venv)
    python = venv / "bin" / "python"
    # The wheel's own dependencies bring pyarrow (from the pip cache once downloaded).
    run(sys.executable, "-m", "pip", "--python", python, "install", "-q",
        "--disable-pip-version-check", "--only-binary", ":all:", wheel)
    flags = ["--system-tbb-hidden"] if hide_system_tbb else []
    out = run(*hide_system_tbb, python, "-I", SMOKE, *flags, cwd=tmp_path)
    assert out.startswith("smoke: "), out


def test_sdist_carries_every_tracked_build_input(tmp_path):
    if not (ROOT / ".git").exists():
        pytest.skip("not a git checkout")
    code = "import sys; from scikit_build_core.build import build_sdist; " \
           "print(build_sdist(sys.argv[1]))"
    name = run(sys.executable, "-c", code, tmp_path, cwd=ROOT).split()[-1]
    with tarfile.open(tmp_path / name) as tf:
        members = {m.split("/", 1)[1] for m in tf.getnames() if "/" in m}
    tracked = run("git", "ls-files", "CMakeLists.txt", "pyproject.toml", "README.md", "src",
                  "python", cwd=ROOT).split()
    assert tracked and not sorted(set(tracked) - members), sorted(set(tracked) - members)
