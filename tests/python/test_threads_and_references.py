# Sessions in parallel threads, and a module that keeps nothing it was given
# or gave out.
import gc
import sys
import threading
import weakref

import numpy as np

import orvane
from tool_runs import alpha_picture


def run_in_threads(*works):
    """Runs each work in a thread of its own, all at once; the results."""
    results = [None] * len(works)
    failures = []
    start = threading.Barrier(len(works))

    def run(index):
        try:
            start.wait()
            results[index] = works[index]()
        except BaseException as error:  # noqa: B036 (reported below)
            failures.append(error)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(works))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures, failures
    return results


def renders(session, image, settings_list):
    return lambda: [session.render(image, **settings) for settings in settings_list]


def same(got, expected):
    return len(got) == len(expected) and all(
        np.array_equal(g[0], e[0]) and g[1] == e[1] for g, e in zip(got, expected))


FIRST = [{"swivel": 5.0 * i, "tilt": 10.0, "specular": True} for i in range(8)]
SECOND = [{"tilt": -7.0 * i, "swivel": 3.0, "threads": 2} for i in range(8)]


def test_two_sessions_render_in_two_threads(card):
    alpha = alpha_picture()
    expected = [[orvane.render(card, **s) for s in FIRST], [orvane.render(alpha, **s) for s in SECOND]]
    got = run_in_threads(renders(orvane.Session(), card, FIRST), renders(orvane.Session(), alpha, SECOND))
    assert same(got[0], expected[0]) and same(got[1], expected[1])


def test_one_session_shared_by_two_threads_renders_one_frame_at_a_time(card):
    alpha = alpha_picture()
    expected = [[orvane.render(card, **s) for s in FIRST], [orvane.render(alpha, **s) for s in SECOND]]
    session = orvane.Session()
    got = run_in_threads(renders(session, card, FIRST), renders(session, alpha, SECOND))
    assert same(got[0], expected[0]) and same(got[1], expected[1])


def test_nothing_leaks_over_1000_calls(card):
    image = alpha_picture()
    session = orvane.Session()

    # Weak references to the pictures made, which the caller no longer holds.
    def calls(i):
        picture, _ = orvane.render(image, swivel=float(i % 90), tilt=1.0)
        pictures = [weakref.ref(picture)]
        picture, _ = session.render(image, swivel=float(i % 45), frame=(40, 30))
        pictures.append(weakref.ref(picture))
        try:
            session.render(card, distance=-1000.0)
        except orvane.RenderError:
            pass
        try:
            orvane.render(image, canvas=(0, 0, 0, 1))
        except ValueError:
            pass
        try:
            orvane.render(image[:, ::2])
        except ValueError:
            pass
        return pictures

    calls(0)
    gc.collect()
    counts = (sys.getrefcount(image), sys.getrefcount(card), sys.getrefcount(session))
    objects = len(gc.get_objects())
    alive = 0
    for i in range(1000):
        alive += sum(picture() is not None for picture in calls(i))
    gc.collect()
    assert alive == 0
    assert (sys.getrefcount(image), sys.getrefcount(card), sys.getrefcount(session)) == counts
    assert len(gc.get_objects()) <= objects
