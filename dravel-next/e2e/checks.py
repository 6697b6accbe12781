"""What the process tests share: a named check that is counted when it fails, and a bounded wait."""
import time

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(predicate, limit, step=0.05):
    """The predicate's first true value within `limit` seconds, else its last value."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()
